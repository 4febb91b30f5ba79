// The collection run: the HTTP run over the link list, then the retry pass that loads the
// failed addresses in the collection browser, one step per completed page.
#pragma once

#include <string>

struct AppContext;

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
