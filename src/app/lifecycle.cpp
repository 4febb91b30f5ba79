// The main window's creation, first showing and close as the engine sees them.
#include "app/lifecycle.h"

#include "app/releasekey.h"
#include "app/startup.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "extract/articlewriter.h"
#include "online/ruleupload.h"
#include "online/servicepaths.h"
#include "online/softwareupdate.h"
#include "online/startuptasks.h"
#include "rules/settingsfile.h"
#include "state/appcontext.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

void connectRuleReport(AppContext& ctx) {
    ctx.retryPassEnded = [](AppContext& c) { putnaviweb(c); };
}

void waitForUpdateCopy(const std::function<bool()>& running, const std::function<void()>& sleepOneSecond) {
    for (int waits = 0; waits < 8 && running && running(); ++waits) sleepOneSecond();
}

bool FormCreate(AppContext& ctx, const std::string& programPath, const std::string& commandLine) {
    ctx.updateCopyPath.clear();
    ctx.releaseKey = builtInReleaseKey();
    connectUpgradePanel(ctx);
    connectRuleReport(ctx);
    ctx.folders = makeFolders(programPath);
    ctx.folders.windowClassName = windowClassName(commandLine, programPath);
    const std::string& iniFile = ctx.folders.iniFile;

    if (programPath.find(kUpdateCopyTag) != std::string::npos) {
        ctx.isUpdateCopy = true;
        ctx.window.Timer5.enabled = true;
        ctx.window.Panel4Visible = true;
        return false;
    }

    // An update copy left from the last update: let it finish, then remove it.
    const std::string leftOver = updateProgramFile(ctx.folders);
    if (files::exists(leftOver)) {
        waitForUpdateCopy(ctx.updateCopyRunning, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
        files::remove(leftOver);  // a copy that cannot be removed is left; the start goes on
    }

    ctx.settings.Edit3 = readinifile(iniFile, kSettingsSection, "savepath", ctx.folders.dataFolder);
    getpz(ctx.settings, *ctx.host, iniFile);
    ctx.window.currentTab = 0;

    ctx.noticeBase = serviceUrl(iniFile, kNoticePath);
    ctx.osDescription = describeRunningSystem();
    ctx.window.Button28Visible = files::exists(ctx.folders.dataFolder + "vkedit");

    ctx.window.Edit41 = readinifile(iniFile, "SOFTPZ", "USERNAME", "");
    ctx.window.Panel5Visible = ctx.window.Edit41->empty();

    if (ctx.WebBrowser3) ctx.WebBrowser3->navigate(serviceUrl(iniFile, kBannerPath));
    writeRegistryRecord(ctx);
    return true;
}

void FormShow(AppContext& ctx) {
    // With the e-mail prompt up, its confirmation starts the tasks later.
    if (ctx.window.Panel5Visible) return;
    inisoftpz(ctx);
    if (ctx.WebBrowser1) ctx.WebBrowser1->navigate("about:blank");
    if (ctx.WebBrowser2) ctx.WebBrowser2->navigate("about:blank");
}

void FormClose(AppContext& ctx) {
    // A run ended by closing the window still writes the article it was on.
    try {
        finishArticle(ctx);
    } catch (const std::exception& e) {
        ctx.host->messageBox(e.what());
    }
    if (!ctx.updateCopyPath.empty() && files::isFile(ctx.updateCopyPath)) {
        try {
            addsjfile(ctx);
            // Started by its full path from the program's folder, whatever the current folder is.
            if (!ctx.host->startProgram(ctx.updateCopyPath, ctx.folders.appFolder))
                throw std::runtime_error(bytes::gbk(u8"无法启动升级程序：") + ctx.updateCopyPath);
            return;
        } catch (const std::exception& e) {
            // An update copy without its hand-off list, or not started: say so and keep the settings.
            ctx.host->messageBox(e.what());
        }
    }
    if (!ctx.isUpdateCopy) saveset(ctx.settings, ctx.folders.iniFile);
}
