// The online start-up tasks, run at the first showing or when the e-mail prompt is confirmed.
#pragma once

struct AppContext;

void inisoftpz(AppContext& ctx);
