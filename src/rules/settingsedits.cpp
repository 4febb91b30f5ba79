// Handlers that edit the settings record in place: the four marker lists and the rule mode.
#include "rules/settingsedits.h"

#include "state/appcontext.h"

#include <utility>

void markerAdd(MarkerList& list) {
    // Empty text adds nothing, but text already in the list is appended again.
    if (list.text->empty()) return;
    // The list is copied, changed and assigned back whole rather than changed in place, as in
    // every handler here.
    auto items = list.items.get();
    items.push_back(list.text.get());
    list.items = std::move(items);
}

void markerDelete(MarkerList& list) {
    const int sel = list.selected;
    // No selection (-1) or an index past the end deletes nothing.
    if (sel < 0 || sel >= int(list.items->size())) return;
    auto items = list.items.get();
    items.erase(items.begin() + sel);
    // The selection is cleared because the old index would now point at the following item.
    list.selected = -1;
    list.items = std::move(items);
}

void markerClear(MarkerList& list) {
    // Clearing also empties the text box and the selection.
    list.selected = -1;
    list.items = std::vector<std::string>();
    list.text = std::string();
}

void markerMoveUp(MarkerList& list) {
    const int sel = list.selected;
    // The top item, no selection or a list of one cannot move. For [a, b, c] with 2 selected, the
    // list becomes [a, c, b] and the selection moves to 1, following the item.
    if (list.items->size() < 2 || sel <= 0 || sel >= int(list.items->size())) return;
    auto items = list.items.get();
    std::swap(items[size_t(sel)], items[size_t(sel) - 1]);
    list.items = std::move(items);
    list.selected = sel - 1;
}

void Button7Click(AppContext& ctx) { markerAdd(ctx.settings.ComboBox1); }
void Button8Click(AppContext& ctx) { markerDelete(ctx.settings.ComboBox1); }
void Button9Click(AppContext& ctx) { markerAdd(ctx.settings.ComboBox2); }
void Button10Click(AppContext& ctx) { markerDelete(ctx.settings.ComboBox2); }
void Button11Click(AppContext& ctx) { markerAdd(ctx.settings.ComboBox3); }
void Button12Click(AppContext& ctx) { markerDelete(ctx.settings.ComboBox3); }
void Button13Click(AppContext& ctx) { markerAdd(ctx.settings.ComboBox4); }
void Button14Click(AppContext& ctx) { markerDelete(ctx.settings.ComboBox4); }
void Button18Click(AppContext& ctx) { markerClear(ctx.settings.ComboBox1); }
void Button19Click(AppContext& ctx) { markerClear(ctx.settings.ComboBox2); }
void Button20Click(AppContext& ctx) { markerClear(ctx.settings.ComboBox3); }
void Button21Click(AppContext& ctx) { markerClear(ctx.settings.ComboBox4); }
void Button23Click(AppContext& ctx) { markerMoveUp(ctx.settings.ComboBox1); }
void Button24Click(AppContext& ctx) { markerMoveUp(ctx.settings.ComboBox2); }
void Button25Click(AppContext& ctx) { markerMoveUp(ctx.settings.ComboBox3); }
void Button26Click(AppContext& ctx) { markerMoveUp(ctx.settings.ComboBox4); }

namespace {

void setRuleMode(CollectorSettings& s, bool manual) {
    // The two radio flags are always set as opposites, and the manual boxes and Edit16 are enabled
    // only in manual mode.
    s.RadioButton3 = !manual;
    s.RadioButton4 = manual;
    s.manualBoxesEnabled = manual;
    s.Edit16Enabled = manual;
}

}  // namespace

void RadioButton3Click(CollectorSettings& s) { setRuleMode(s, false); }
void RadioButton4Click(CollectorSettings& s) { setRuleMode(s, true); }
