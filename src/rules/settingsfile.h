// The settings file: saving and loading CollectorSettings, the settings dialogs, the
// marker-list buttons and the rule-mode radio buttons.
#pragma once

#include "rules/collectorsettings.h"

#include <string>

class Host;
struct AppContext;

inline constexpr const char* kSettingsSection = "ZEVIREZ";

// Writes every setting to section "ZEVIREZ" of the file in the fixed key order. Keys not
// written stay in the file. Returns false when the file could not be written.
bool writeSettingsFile(const CollectorSettings& s, const std::string& path);
// As writeSettingsFile, ignoring a failure (closing the window).
void saveset(const CollectorSettings& s, const std::string& path);
// Loads the settings; missing keys keep a text's value and give the flags their defaults.
// A list count that is not a number shows the conversion message and stops the load there.
void getpz(CollectorSettings& s, Host& host, const std::string& path);

void Button5Click(AppContext& ctx);  // "保存设置"
void Button6Click(AppContext& ctx);  // "导入设置"

void markerAdd(MarkerList& list);
void markerDelete(MarkerList& list);
void markerClear(MarkerList& list);
void markerMoveUp(MarkerList& list);

void Button7Click(AppContext& ctx);   // ComboBox1 add
void Button8Click(AppContext& ctx);   // ComboBox1 delete
void Button9Click(AppContext& ctx);   // ComboBox2 add
void Button10Click(AppContext& ctx);  // ComboBox2 delete
void Button11Click(AppContext& ctx);  // ComboBox3 add
void Button12Click(AppContext& ctx);  // ComboBox3 delete
void Button13Click(AppContext& ctx);  // ComboBox4 add
void Button14Click(AppContext& ctx);  // ComboBox4 delete
void Button18Click(AppContext& ctx);  // ComboBox1 clear
void Button19Click(AppContext& ctx);  // ComboBox2 clear
void Button20Click(AppContext& ctx);  // ComboBox3 clear
void Button21Click(AppContext& ctx);  // ComboBox4 clear
void Button23Click(AppContext& ctx);  // ComboBox1 move up
void Button24Click(AppContext& ctx);  // ComboBox2 move up
void Button25Click(AppContext& ctx);  // ComboBox3 move up
void Button26Click(AppContext& ctx);  // ComboBox4 move up

// Smart rule: the nine manual-rule boxes disabled; manual rule: enabled.
void RadioButton3Click(CollectorSettings& s);
void RadioButton4Click(CollectorSettings& s);
