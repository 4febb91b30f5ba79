// Everything the main window owns that the engine's handlers reach. The window (or a
// test) fills in the host and the browsers; the rest lives here for the program's life.
#pragma once

#include "app/browser.h"
#include "app/folders.h"
#include "app/host.h"
#include "app/windowstate.h"
#include "collect/httpclient.h"
#include "collect/runstage.h"
#include "extract/articlestate.h"
#include "rules/collectorsettings.h"
#include "rules/rulelibrary.h"

#include <functional>
#include <string>

inline constexpr const char* kVersion = "1.5.3";

struct AppContext;
void addsjfile(const AppContext& ctx);  // app/startup.h

struct AppContext {
    Host* host = nullptr;
    Browser* WebBrowser1 = nullptr;  // link harvest
    Browser* WebBrowser2 = nullptr;  // collection
    Browser* WebBrowser3 = nullptr;  // banner

    CollectorSettings settings;
    WindowState window;
    AppFolders folders;
    HttpClient http;
    RuleLibrary library;
    ArticleState article;
    RunStage runStage = RunStage::Idle;

    std::string updateCopyPath;   // set when a downloaded update waits to start at exit
    std::string offeredVersion;   // version of an offered software update
    std::string softpath;         // the download address (or notice) of that offer
    std::string osDescription;
    std::string noticeBase;       // main web server + "/setmainweb/"
    bool isUpdateCopy = false;
    // True while an update copy ("vodirivor") runs; the window asks the one-instance
    // registry. Unset means none runs.
    std::function<bool()> updateCopyRunning;

    // Writes the hand-off list file just before a software download; tests replace it.
    std::function<void(const AppContext&)> writeHandoffList = [](const AppContext& c) { addsjfile(c); };
};
