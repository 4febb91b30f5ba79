// The main window's creation, first showing and close, apart from the pixel layout.
#pragma once

#include <functional>
#include <string>

struct AppContext;

// Fixes the folders, loads the settings (messages through ctx.host, which must be set),
// sets the start-up states and writes the registry record. Returns false for the update
// copy, whose window is never shown (the upgrade panel and Timer5 then carry on).
bool FormCreate(AppContext& ctx, const std::string& programPath, const std::string& commandLine);
// At the first showing: the online start-up tasks, unless the e-mail prompt waits.
void FormShow(AppContext& ctx);
// Saves the settings, or starts a waiting update copy instead.
void FormClose(AppContext& ctx);

// Lets the online services hear the run: the rule report is sent when a run's retry pass
// ends. FormCreate does it; tests of the run that expect the report do it themselves.
void connectRuleReport(AppContext& ctx);

// Waits while `running` says so, one `sleepOneSecond` at a time, at most 8 times.
void waitForUpdateCopy(const std::function<bool()>& running, const std::function<void()>& sleepOneSecond);
