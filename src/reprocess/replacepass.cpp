// The replace pass and the delete pass over the files of the list file.
#include "reprocess/replacepass.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/replaceall.h"
#include "extract/cleaning.h"
#include "reprocess/listfile.h"
#include "state/appcontext.h"

void Button15Click(AppContext& ctx) {
    const CollectorSettings& s = ctx.settings;
    runListedFilePass(ctx, [&s](const std::string& path) {
        std::string text = bytes::toLineList(files::readOrThrow(path));
        // Each pair works on the result of the one before.
        text = replaceall(s.Edit5, s.Edit8, text);
        text = replaceall(s.Edit10, s.Edit11, text);
        text = replaceall(s.Edit12, s.Edit13, text);
        text = replaceall(s.Edit14, s.Edit15, text);
        files::writeWholeUnsynced(path, text);
    });
}

void Button27Click(AppContext& ctx) {
    const CollectorSettings& s = ctx.settings;
    if (s.Edit21->empty() || s.Edit22->empty()) {
        ctx.host->messageBox(bytes::gbk(u8"起始标志和结束标志不能为空"));
        return;
    }
    struct Rule { const BoundText *start, *end, *have, *notHave; };
    const Rule rules[] = {{&s.Edit21, &s.Edit22, &s.Edit23, &s.Edit24},
                          {&s.Edit25, &s.Edit26, &s.Edit27, &s.Edit28},
                          {&s.Edit29, &s.Edit30, &s.Edit31, &s.Edit32}};
    runListedFilePass(ctx, [&rules](const std::string& path) {
        // The rules run one after the other on the text in memory, and the file is written once,
        // only when a rule removed something: as if each rule rewrote the file it had changed.
        std::string text = bytes::toLineList(files::readOrThrow(path));
        bool removed = false;
        for (const Rule& r : rules) {
            // A rule without both markers removes nothing; an emptied text has nothing left to remove.
            if (r.start->get().empty() || r.end->get().empty() || text.empty()) continue;
            std::string after = delblockstr("", text, *r.start, *r.end, *r.have, *r.notHave);
            // A removed block takes its non-empty markers with it, so only a removal shortens the text.
            if (after.size() < text.size()) {
                removed = true;
                text = std::move(after);
            }
        }
        if (removed) files::writeWholeUnsynced(path, text);
    });
}
