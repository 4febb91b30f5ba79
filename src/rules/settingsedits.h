// Handlers that edit the settings record in place: the four marker lists and the rule mode.
#pragma once

#include "state/collectorsettings.h"

struct AppContext;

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
