// The settings file: saving and loading CollectorSettings, and the settings dialogs.
#pragma once

#include "state/collectorsettings.h"

#include <string>

class Host;
struct AppContext;

// Writes every setting to section "ZEVIREZ" of the file in the fixed key order. Keys not
// written stay in the file. Returns false when the file could not be written.
bool writeSettingsFile(const CollectorSettings& s, const std::string& path);
// As writeSettingsFile, ignoring a failure (closing the window).
void saveset(const CollectorSettings& s, const std::string& path);
// Loads the settings; missing keys keep a text's value and give the flags their defaults.
// A list count that is not a number shows the conversion message and stops the load there.
void getpz(CollectorSettings& s, Host& host, const std::string& path);
// Takes the rule mode (smart or manual) a saved file names; a file without it leaves the
// mode as it is. The window starts with the smart rule whatever it closed with, so only
// "导入设置" and chengyue-collect read it.
void getRuleMode(CollectorSettings& s, const std::string& path);

void Button5Click(AppContext& ctx);  // "保存设置"
void Button6Click(AppContext& ctx);  // "导入设置"
