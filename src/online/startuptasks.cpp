// The online start-up tasks and the e-mail prompt.
#include "online/startuptasks.h"

#include "base/bytes.h"
#include "base/inifile.h"
#include "online/libraryupdate.h"
#include "online/softwareupdate.h"
#include "rules/libraryfile.h"
#include "state/appcontext.h"

void inisoftpz(AppContext& ctx) {
    // The result is not used; only whether testupsoft left the upgrade panel showing, with Timer4
    // about to download, steers the steps below.
    testupsoft(ctx);
    // A visible upgrade panel means a software download waits to start.
    if (!ctx.window.Panel4Visible) updatepzfile(ctx);
    if (!ctx.window.Panel4Visible) ctx.window.Timer2.enabled = true;
    // The library file is loaded whatever the update checks did.
    readwebpzfile(ctx, libraryFolder(ctx.folders) + "gzpzfile");
}

void Button29Click(AppContext& ctx) {
    const std::string email = ctx.window.Edit41.get();
    // Only the presence of both characters is checked, in any position, so "a.b@" is accepted.
    if (email.find('@') != std::string::npos && email.find('.') != std::string::npos) {
        writeinifile(ctx.folders.iniFile, "SOFTPZ", "USERNAME", email);
        ctx.window.Panel5Visible = false;
        inisoftpz(ctx);
        return;
    }
    ctx.host->messageBox(bytes::gbk(u8"请输入正确的邮箱!"));
    ctx.host->focusControl("Edit41");
}

void Timer2Timer(AppContext& ctx) { ctx.window.Timer2.enabled = false; }
