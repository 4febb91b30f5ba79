// libFuzzer target: the article writer on arbitrary addresses and pages, followed over their next
// pages as the run follows them. Nothing may be written outside the output folder, whatever the
// titles and addresses name.
#include "base/bytes.h"
#include "base/files.h"
#include "base/listfiles.h"
#include "extract/articlewriter.h"
#include "state/appcontext.h"

#include "fuzzinput.h"
#include "quiethost.h"
#include "scratchfolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

struct Fixture {
    ScratchFolder root;
    QuietHost host;
    AppContext ctx;
    std::string app = root.path() + "app/", out = root.path() + "out/";
    Fixture() {
        ctx.host = &host;
        ctx.folders.appFolder = ctx.folders.dataFolder = app;
        files::writeWhole(app + "inifile/model.htm",
                          bytes::gbk(u8"<html><head><title>vktitle</title></head><body><h1>vk文章标题</h1>vk正文内容"
                                     u8"<img original=\"a.jpg\" src=\"b.gif\" real_src=\"c.jpg\"></body></html>"));
    }
};

}  // namespace

// Input: a byte of flags, then the article address, the next-page marker, the required text
// and up to three pages separated by 0x01 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    static Fixture fx;
    const auto f = fuzzinput::fields(data, size, 6);
    const uint8_t flags = data[0];
    std::error_code ec;
    std::filesystem::remove_all(fx.out, ec);

    AppContext& ctx = fx.ctx;
    ctx.article = ArticleState{};
    ctx.window.CheckBox2 = false;
    ctx.settings.Edit3 = fx.out;
    ctx.settings.RadioButton3 = flags & 1;  // the smart rule; else the manual one
    ctx.settings.RadioButton4 = !(flags & 1);
    ctx.settings.CheckBox9 = flags & 2;
    ctx.settings.CheckBox8 = flags & 4;
    ctx.settings.Edit16 = f[1];
    ctx.settings.Edit2 = f[2];
    const bool reprocessing = flags & 8;
    ArticleState& a = ctx.article;
    a.importListPath = fx.out + outputlayout::importListName();
    a.failedListPath = fx.out + outputlayout::failedListName();
    a.currentAddress = a.articleAddress = f[0];

    try {
        if (reprocessing) {
            const std::string source = fx.out + outputlayout::sourceFolder() + "1~1.htm";
            files::writeWholeUnsynced(source, f[3]);
            a.currentAddress = a.articleAddress = source;
            clwebnl(ctx, 1, source, "", 1);
        } else {
            for (int page = 0; page < 3; ++page) {
                const std::string result = clwebnl(ctx, 0, "", f[3 + size_t(page)], 1);
                if (result.empty() || result == "no") break;
                a.currentAddress = result;
                ++a.pageCounter;
            }
        }
        finishArticle(ctx);
    } catch (const std::runtime_error&) {
        // A page that cannot be written is reported to the run, which goes on.
    }
    outputlayout::removeStaleTemporaries(fx.out);

    const auto outside = fuzzinput::filesOutside(fx.root.path(), {fx.out, fx.app + "inifile/model.htm"});
    for (const auto& path : outside) std::fprintf(stderr, "written outside the output folder: %s\n", path.c_str());
    if (!outside.empty()) std::abort();
    return 0;
}
