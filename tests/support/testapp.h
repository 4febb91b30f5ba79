// An AppContext for handler tests: a scratch installation with the article template, a
// recording host, fake browsers, a loopback web site that also answers as the service
// server, and the rule report sent when a run's retry pass ends, as the shell sends it.
#pragma once

#include "app/lifecycle.h"
#include "base/files.h"
#include "state/appcontext.h"

#include "fakebrowser.h"
#include "fakehost.h"
#include "loopbackserver.h"
#include "scopedenv.h"
#include "scratchfolder.h"

#include <cstdlib>
#include <optional>
#include <string>

struct TestApp {
    ScratchFolder dir;
    LoopbackServer site;
    ScopedEnv serviceHost{"CHENGYUE_SERVER", site.host().c_str()};
    FakeHost host;
    FakeBrowser harvestBrowser, collectionBrowser, bannerBrowser;
    AppContext ctx;

    TestApp() {
        ctx.host = &host;
        ctx.WebBrowser1 = &harvestBrowser;
        ctx.WebBrowser2 = &collectionBrowser;
        ctx.WebBrowser3 = &bannerBrowser;
        connectRuleReport(ctx);
        ctx.folders.appFolder = ctx.folders.dataFolder = dir.path() + "app/";
        ctx.folders.programPath = ctx.folders.appFolder + "chengyue";
        ctx.folders.settingsFolder = dir.path() + "config/";
        ctx.folders.iniFile = ctx.folders.settingsFolder + "vkwebdatapz.ini";
        files::writeWhole(ctx.folders.appFolder + "inifile/model.htm",
                          files::readOrThrow(std::string(CHENGYUE_BUILD_DIR) + "/inifile/model.htm"));
        ctx.settings.Edit3 = dir.path() + "out/";
    }
    std::string outFolder() const { return ctx.settings.Edit3.get(); }
};
