// The online start-up tasks, run at the first showing or when the e-mail prompt is confirmed.
#pragma once

struct AppContext;

// The software update check, then (unless a download waits) the library update and the
// start-up notice timer, and last the loading of the rule library file.
void inisoftpz(AppContext& ctx);
// The e-mail prompt's "确定": an address with "@" and "." is stored and the start-up
// tasks run; any other asks again.
void Button29Click(AppContext& ctx);
// The start-up notice window's timer: it has nothing more to do than stop.
void Timer2Timer(AppContext& ctx);
