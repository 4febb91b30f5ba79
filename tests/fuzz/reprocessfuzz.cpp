// libFuzzer target: the passes of the reprocessing tab on arbitrary pages and rules. A list that
// names its file several times leaves it as a list naming it once does, and nothing is written
// outside the folder.
#include "base/bytes.h"
#include "base/files.h"
#include "base/listfiles.h"
#include "reprocess/reextract.h"
#include "reprocess/replacepass.h"
#include "reprocess/titlepass.h"
#include "state/appcontext.h"

#include "fuzzinput.h"
#include "quiethost.h"
#include "scratchfolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One collected output folder with its page, its source copy and the list naming the page.
struct Folder {
    QuietHost host;
    AppContext ctx;
    std::string out;

    Folder(const std::string& root, const std::string& name) : out(root + name + "/") {
        ctx.host = &host;
        ctx.folders.appFolder = ctx.folders.dataFolder = root + "app/";
        ctx.settings.Edit3 = out;
        ctx.settings.Edit9 = out + outputlayout::importListName();
    }
    void prepare(const std::string& page, int listings) {
        std::error_code ec;
        std::filesystem::remove_all(out, ec);
        files::writeWholeUnsynced(out + "1.htm", page);
        files::writeWholeUnsynced(out + outputlayout::sourceFolder() + "1~1.htm", page);
        std::string list = outputlayout::importListHeader() + "\r\n";
        const std::string spellings[] = {out + "1.htm", out + "./1.htm", "1.htm", "/elsewhere/1.htm"};
        for (int i = 0; i < listings; ++i) list += spellings[i % 4] + "\r\n";
        files::writeWholeUnsynced(ctx.settings.Edit9.get(), list);
        ctx.article = ArticleState{};
    }
};

struct Fixture {
    ScratchFolder root;
    Folder once{root.path(), "once"}, often{root.path(), "often"};
    Fixture() {
        files::writeWhole(root.path() + "app/inifile/model.htm", bytes::gbk(u8"<title>vktitle</title>\nvk正文内容\n"));
    }
};

void configure(CollectorSettings& s, uint8_t flags, const std::vector<std::string>& f) {
    s.RadioButton3 = false;
    s.RadioButton4 = true;
    s.CheckBox5 = flags & 8;
    s.Edit5 = f[1], s.Edit8 = f[2];
    s.Edit21 = f[1], s.Edit22 = f[2], s.Edit23 = f[3];
    s.ComboBox3.items = {f[1]};
    s.ComboBox4.items = {f[2]};
    s.Edit37 = f[1], s.Edit38 = f[2], s.Edit39 = f[3];
}

}  // namespace

// Input: a byte of flags (the pass in the low two bits), then the page and three rule texts
// separated by 0x01 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 32 * 1024) return 0;
    static Fixture fx;
    const auto f = fuzzinput::fields(data, size, 4);
    using Pass = void (*)(AppContext&);
    const Pass passes[] = {Button15Click, Button27Click, Button17Click, Button22Click};
    const Pass pass = passes[data[0] & 3];

    for (Folder* folder : {&fx.once, &fx.often}) {
        folder->prepare(f[0], folder == &fx.once ? 1 : 5);
        configure(folder->ctx.settings, data[0], f);
        pass(folder->ctx);
    }
    if (files::read(fx.once.out + "1.htm") != files::read(fx.often.out + "1.htm")) std::abort();
    if (!fuzzinput::filesOutside(fx.root.path(), {fx.once.out, fx.often.out, fx.root.path() + "app/"}).empty())
        std::abort();
    return 0;
}
