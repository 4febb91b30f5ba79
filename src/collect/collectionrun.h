// The collection run: the HTTP run over the link list, then the retry pass that loads the
// failed addresses in the collection browser, one step per completed page.
#pragma once

#include "collect/runjournal.h"

#include <functional>
#include <string>
#include <vector>

struct AppContext;

// How the HTTP run goes beyond what the window's controls say.
struct HttpRunOptions {
    int concurrency = 1;  // pages in flight at once; 1 fetches one page after another
    bool resume = false;  // go on from the output folder's journal when it can be taken up
    // Asked between articles; true ends the run there, as an interruption (Ctrl-C of the tool).
    std::function<bool()> stopAfterArticle;
    // Told of every article the run finishes, with the pages it fetched for it.
    std::function<void(const FinishedArticle&, int pages)> articleFinished;
};

struct HttpRunResult {
    bool started = false;    // false: the output folder could not be prepared (the window was told)
    bool completed = false;  // every link was worked through; false after a stop
    // Every finished article in link order, those of the run that was taken up included.
    std::vector<FinishedArticle> articles;
};

// The HTTP run over the link list (RichEdit1), which must have lines: the list files, the
// articles, the retry list (RichEdit3) and the journal. The run stays active; the caller
// goes on with the retry pass or ends it.
HttpRunResult runHttpStage(AppContext& ctx, const HttpRunOptions& options);
// True when the output folder (Edit3) holds an interrupted run of the current link list.
bool canResume(AppContext& ctx);

// "开始采集": fetches every listed address and its next pages and hands them to the
// article writer; addresses that fail go to the retry list, which the retry pass then works.
void Button40Click(AppContext& ctx);

// Starts the retry pass over the retry list (RichEdit3); the HTTP run calls it.
void Button3Click(AppContext& ctx);

// The collection browser completed a document (frames included). `loaded` is false when
// the page could not be loaded and the browser shows its own error page instead.
void WebBrowser2DocumentComplete(AppContext& ctx, const std::string& address, bool loaded = true);

// One step of the retry pass, the loop time after a page completed.
void Timer1Timer(AppContext& ctx);

// A page of the retry pass did not complete within retryPageTimer's interval: it counts
// as failed and the pass goes on with the next address.
void retryPageTimerTimer(AppContext& ctx);
