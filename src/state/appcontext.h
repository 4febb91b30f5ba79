// Everything the main window owns that the engine's handlers reach. The window (or a
// test) fills in the host and the browsers; the rest lives here for the program's life.
#pragma once

#include "net/httpclient.h"
#include "state/articlestate.h"
#include "state/browser.h"
#include "state/collectorsettings.h"
#include "state/folders.h"
#include "state/host.h"
#include "state/rulelibrary.h"
#include "state/runstage.h"
#include "state/windowstate.h"

#include <functional>
#include <string>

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
    // The public key (PEM) that a downloaded program must be signed with; FormCreate
    // puts the built-in key here. Empty: every download is refused.
    std::string releaseKey;
    std::string osDescription;
    std::string noticeBase;       // main web server + "/setmainweb/"
    bool isUpdateCopy = false;
    // True while an update copy ("vodirivor") runs; the window asks the one-instance
    // registry. Unset means none runs.
    std::function<bool()> updateCopyRunning;

    // Told when a run's retry pass in the collection browser has ended (a run that needed
    // none ends without it); the shell sends the rule report there. Unset: nobody hears.
    std::function<void(AppContext&)> retryPassEnded;
    // Writes the hand-off list file just before a software download; unset, the software
    // update's own writer does. Tests replace it.
    std::function<void(const AppContext&)> writeHandoffList;
};
