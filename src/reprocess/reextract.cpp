// The re-extraction pass: the article writer run again, with the current rules, on the source copies of an import list.
#include "reprocess/reextract.h"

#include "base/address.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/listfiles.h"
#include "extract/articlewriter.h"
#include "reprocess/listfile.h"
#include "state/appcontext.h"

#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// The article page a line of the import list names: as listed, or beside the list.
std::string listedArticlePage(const std::string& line, const std::string& listFolder) {
    return files::isFile(line) ? line : listFolder + getlastpart(line);
}

// The file to write an article from, or empty: the article page itself unless only missing pages
// are wanted, else its source copy.
std::string articleSource(const std::string& page, const std::string& listFolder, bool onlyMissing) {
    if (files::isFile(page)) return onlyMissing ? std::string() : page;
    const std::string copy =
        listFolder + outputlayout::sourceFolder() + cutextension(getlastpart(page)) + "~1" + getextension(page);
    return files::isFile(copy) ? copy : std::string();
}

}  // namespace

void Button22Click(AppContext& ctx) {
    const std::string listFile = ctx.settings.Edit9.get();
    if (!files::isFile(listFile)) return;
    std::vector<std::string> lines;
    try {
        lines = bytes::splitLines(files::readOrThrow(listFile));
    } catch (const std::exception& e) {
        ctx.host->messageBox(e.what());
        return;
    }
    if (lines.empty() || lines[0].find(outputlayout::importListHeader()) == std::string::npos) {
        ctx.host->messageBox(bytes::gbk(u8"不是澄岳数据采集系统所生成的文件"));
        return;
    }

    const std::string listFolder = files::folderOf(listFile);
    // A stop left ticked by an earlier run would otherwise make every article of this pass do nothing.
    ctx.window.CheckBox2 = false;
    ctx.window.Panel3Visible = true;
    // An article page the list names more than once is written once: the first writing would
    // otherwise become the source of the next.
    std::unordered_set<std::string> done;
    try {
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string page = listedArticlePage(lines[i], listFolder);
            if (!done.insert(files::canonical(page)).second) continue;
            const std::string source = articleSource(page, listFolder, ctx.settings.CheckBox5.get());
            if (source.empty()) continue;
            ctx.window.Label12 = std::to_string(ctx.article.linkIndex) + ":" + source;
            ctx.host->processEvents();
            ArticleState& a = ctx.article;
            a.articleText.clear();
            a.currentAddress = source;
            a.articleAddress = source;
            // An article whose body is not found again is skipped without a record.
            clwebnl(ctx, 1, source, "", 1);
        }
    } catch (const std::exception& e) {
        // A file that cannot be read or written ends the pass; the message names it.
        ctx.window.Panel3Visible = false;
        ctx.host->messageBox(e.what());
        return;
    }
    ctx.window.Panel3Visible = false;
    ctx.host->messageBox(passDoneText());
}
