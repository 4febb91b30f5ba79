// Saving and loading the collector settings, the settings dialogs and the marker-list buttons.
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "rules/settingsedits.h"
#include "rules/settingsfile.h"
#include "state/appcontext.h"

#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Answers the dialogs as told and records what was shown.
class SettingsHost : public Host {
public:
    // Every text passed to messageBox, in order; tests compare it with an empty list to show that
    // no error was raised.
    std::vector<std::string> messages;
    // The options of each open or save dialog, so tests can check titles, filters and preset
    // paths.
    std::vector<FileDialogOptions> dialogs;
    // What both file dialogs return; left empty it acts as a cancelled dialog.
    std::optional<std::string> answer;

    void messageBox(const std::string& text) override { messages.push_back(text); }
    // Every yes/no question is answered no.
    bool askYesNo(const std::string&) override { return false; }
    void log(const std::string&) override {}
    void processEvents() override {}
    void openExternally(const std::string&) override {}
    std::optional<std::string> chooseOpenFile(const FileDialogOptions& options) override { return record(options); }
    std::optional<std::string> chooseSaveFile(const FileDialogOptions& options) override { return record(options); }
    // The folder dialog always cancels.
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }

private:
    // Records the options before answering, so a cancelled dialog is counted too.
    std::optional<std::string> record(const FileDialogOptions& options) {
        dialogs.push_back(options);
        return answer;
    }
};

using S = CollectorSettings;
// Pairs a key as written in the file with the member it loads into; Edit3 and Edit4 are stored
// under savepath and WEBTIME, and the rest under their own names.
struct TextField { const char* key; BoundText S::*field; };
// Every text setting in the order the file holds it.
const TextField kTextFields[] = {
    {"Edit1", &S::Edit1},   {"Edit2", &S::Edit2},   {"savepath", &S::Edit3}, {"WEBTIME", &S::Edit4},
    {"Edit5", &S::Edit5},   {"Edit6", &S::Edit6},   {"Edit7", &S::Edit7},    {"Edit8", &S::Edit8},
    {"Edit9", &S::Edit9},   {"Edit10", &S::Edit10}, {"Edit11", &S::Edit11},  {"Edit12", &S::Edit12},
    {"Edit13", &S::Edit13}, {"Edit14", &S::Edit14}, {"Edit15", &S::Edit15},  {"Edit16", &S::Edit16},
    {"Edit17", &S::Edit17}, {"Edit18", &S::Edit18}, {"Edit19", &S::Edit19},  {"Edit20", &S::Edit20},
    {"Edit21", &S::Edit21}, {"Edit22", &S::Edit22}, {"Edit23", &S::Edit23},  {"Edit24", &S::Edit24},
    {"Edit25", &S::Edit25}, {"Edit26", &S::Edit26}, {"Edit27", &S::Edit27},  {"Edit28", &S::Edit28},
    {"Edit29", &S::Edit29}, {"Edit30", &S::Edit30}, {"Edit31", &S::Edit31},  {"Edit32", &S::Edit32},
    {"Edit33", &S::Edit33}, {"Edit34", &S::Edit34}, {"Edit35", &S::Edit35},  {"Edit36", &S::Edit36},
    {"Edit37", &S::Edit37}, {"Edit38", &S::Edit38}, {"Edit39", &S::Edit39},  {"Edit40", &S::Edit40},
};

// Lists each line of the file up to its first '=', so section headers come through whole; a
// missing file gives no keys.
std::vector<std::string> keysOf(const std::string& path) {
    std::vector<std::string> keys;
    for (const auto& line : bytes::splitLines(files::read(path).value_or("")))
        keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// Builds prefix0 to prefix(n-1): numbered("m", 3) gives m0, m1, m2.
std::vector<std::string> numbered(const std::string& prefix, int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i));
    return v;
}

}  // namespace

// Every text gets a distinct value with GBK bytes and a space in it, so a dropped, swapped or
// trimmed value would show on load.
TEST(SettingsFile, SavesEveryKeyInOrderAndLoadsItBack) {
    S saved;
    for (const auto& t : kTextFields) saved.*t.field = bytes::gbk(u8"值 ") + t.key;
    // A trailing space must survive the save and the load.
    saved.Edit33 = "<h1 ";
    saved.CheckBox1 = true;
    saved.CheckBox6 = false;
    saved.autofind = false;
    // The leading space of " x" must survive as well.
    saved.ComboBox1.items = {"<div id=a>", " x"};
    saved.ComboBox3.items = {"<h2"};
    ScratchFolder dir;
    const std::string path = dir.path() + "sub/pz.ini";
    saveset(saved, path);

    // The [ZEVIREZ] order is the check boxes (there is no checkbox2), then the texts in table
    // order, then all four list counts, then the items of the two lists that have any.
    std::vector<std::string> want = {"[ZEVIREZ]", "checkbox1", "checkbox3", "checkbox4", "checkbox5",
                                     "checkbox6", "checkbox7", "checkbox8", "checkbox9"};
    for (const auto& t : kTextFields) want.push_back(t.key);
    for (const char* k : {"combobox1c", "combobox2c", "combobox3c", "combobox4c", "combobox10", "combobox11", "combobox30"})
        want.push_back(k);
    // This program's own settings follow in a section of their own.
    for (const char* k : {"[CHENGYUE]", "concurrency", "autofind", "manualrule"}) want.push_back(k);
    EXPECT_EQ(keysOf(path), want);
    // A cleared flag is written as 0, and a list count as its number of items.
    EXPECT_EQ(readinifile(path, "ZEVIREZ", "checkbox6", ""), "0");
    EXPECT_EQ(readinifile(path, "ZEVIREZ", "combobox1c", ""), "2");

    S loaded;
    SettingsHost host;
    // getpz loads into a default object; any messages it raises go to the host.
    getpz(loaded, host, path);
    for (const auto& t : kTextFields) EXPECT_EQ((loaded.*t.field).get(), (saved.*t.field).get()) << t.key;
    EXPECT_TRUE(loaded.CheckBox1);
    EXPECT_FALSE(loaded.CheckBox6);
    EXPECT_FALSE(loaded.autofind);
    EXPECT_EQ(loaded.ComboBox1.items.get(), saved.ComboBox1.items.get());
    // ComboBox2 was saved with a count of 0, so it loads empty.
    EXPECT_TRUE(loaded.ComboBox2.items->empty());
    EXPECT_EQ(loaded.ComboBox3.items.get(), saved.ComboBox3.items.get());
    EXPECT_TRUE(host.messages.empty());
}

// Settings of [CHENGYUE] are clamped into range rather than rejected. concurrency=500 loads as 32,
// while 0 and -3 load as 1. autofind=7 loads as 1.
TEST(SettingsFile, TheOwnSectionsSettingsAreReadWithinTheirBounds) {
    struct Case { const char* file; int before; int loaded; };
    ScratchFolder dir;
    const std::string path = dir.path() + "pz.ini";
    // Writes each case's file, sets the value before loading, loads, and compares; generic lambdas
    // let the int and the bool setting share this loop.
    const auto check = [&](const std::vector<Case>& cases, auto set, auto get) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            files::writeWhole(path, c.file);
            S loaded;
            set(loaded, c.before);
            SettingsHost host;
            getpz(loaded, host, path);
            EXPECT_EQ(get(loaded), c.loaded);
        }
    };
    check(
        {
            {"[CHENGYUE]\nconcurrency=16\n", 8, 16},
            {"[CHENGYUE]\nconcurrency=1\n", 8, 1},
            {"[CHENGYUE]\nconcurrency=0\n", 8, 1},
            {"[CHENGYUE]\nconcurrency=500\n", 8, 32},
            {"[CHENGYUE]\nconcurrency=-3\n", 8, 1},
            {"[CHENGYUE]\nconcurrency=many\n", 5, 5},  // unreadable: the setting stays
            {"[ZEVIREZ]\nEdit1=x\n", 5, 5},             // a file saved before the setting existed
            {"[ZEVIREZ]\nconcurrency=3\n", 8, 8},       // only its own section counts
        },
        [](S& s, int value) { s.concurrency = value; }, [](const S& s) { return s.concurrency.get(); });
    check(
        {
            {"[CHENGYUE]\nautofind=0\n", 1, 0},
            {"[CHENGYUE]\nautofind=1\n", 0, 1},
            {"[CHENGYUE]\nautofind=7\n", 0, 1},     // out of bounds: the nearest bound
            {"[CHENGYUE]\nautofind=yes\n", 0, 0},   // unreadable: the setting stays
            {"[ZEVIREZ]\nEdit1=x\n", 0, 0},          // a file saved before the setting existed
            {"[ZEVIREZ]\nEdit1=x\n", 1, 1},
            {"[ZEVIREZ]\nautofind=0\n", 1, 1},       // only its own section counts
            // A damaged list count ends the load; the switch is read before it.
            {"[ZEVIREZ]\ncombobox1c=many\n[CHENGYUE]\nautofind=0\n", 1, 0},
        },
        [](S& s, int value) { s.autofind = value != 0; }, [](const S& s) { return int(s.autofind.get()); });
    // Without any file, autofind defaults to on and concurrency to 8.
    EXPECT_TRUE(S().autofind.get());
    S saved;
    saved.concurrency = 12;
    // Saving writes concurrency under [CHENGYUE], not [ZEVIREZ].
    saveset(saved, path);
    EXPECT_EQ(readinifile(path, "CHENGYUE", "concurrency", ""), "12");
    EXPECT_EQ(S().concurrency.get(), 8);
}

// getpz leaves the rule mode as it was. Only getRuleMode takes it from the file, together with the
// enabling of the manual boxes.
TEST(SettingsFile, TheRuleModeTravelsWithTheFile) {
    ScratchFolder dir;
    const std::string path = dir.path() + "pz.ini";
    for (const bool manual : {true, false}) {
        SCOPED_TRACE(manual);
        S saved;
        saved.RadioButton3 = !manual;
        saved.RadioButton4 = manual;
        saveset(saved, path);
        S loaded;
        loaded.RadioButton3 = manual;  // the other mode before loading
        loaded.RadioButton4 = !manual;
        SettingsHost host;
        getpz(loaded, host, path);
        EXPECT_EQ(loaded.RadioButton4.get(), !manual);  // a start of the window keeps its own
        getRuleMode(loaded, path);
        EXPECT_EQ(loaded.RadioButton4.get(), manual);
        EXPECT_EQ(loaded.RadioButton3.get(), !manual);
        EXPECT_EQ(loaded.manualBoxesEnabled.get(), manual);
    }
    // A file without the key leaves the mode as it is.
    files::writeWhole(path, "[ZEVIREZ]\nEdit1=x\n");
    S loaded;
    // Manual mode is set first, so that a reset by getRuleMode would show.
    RadioButton4Click(loaded);
    getRuleMode(loaded, path);
    EXPECT_TRUE(loaded.RadioButton4.get());
}

// Item keys are the list's prefix plus the index with no separator, so item 11 of list 1 is
// combobox111.
TEST(SettingsFile, LongListsNumberTheirKeysAndStaleItemsStay) {
    S s;
    s.ComboBox1.items = numbered("m", 12);
    ScratchFolder dir;
    const std::string path = dir.path() + "pz.ini";
    saveset(s, path);
    const auto keys = keysOf(path);
    // The list ends the [ZEVIREZ] section.
    const auto sectionEnd = std::find(keys.begin(), keys.end(), "[CHENGYUE]");
    // The last 12 keys of [ZEVIREZ] must be the items, in order.
    const std::vector<std::string> tail(sectionEnd - 12, sectionEnd);
    EXPECT_EQ(tail, numbered("combobox1", 12));
    EXPECT_EQ(readinifile(path, "ZEVIREZ", "combobox1c", ""), "12");
    EXPECT_EQ(readinifile(path, "ZEVIREZ", "combobox111", ""), "m11");

    // Saving a shorter list rewrites the count and its own items, so combobox14 from the longer
    // list stays in the file. The load reads only as many items as the count says.
    s.ComboBox1.items = numbered("n", 2);
    saveset(s, path);
    EXPECT_EQ(readinifile(path, "ZEVIREZ", "combobox14", ""), "m4");
    S loaded;
    SettingsHost host;
    getpz(loaded, host, path);
    EXPECT_EQ(loaded.ComboBox1.items.get(), numbered("n", 2));
}

// 10000 items per list is the largest count that loads whole; four such lists must round-trip with
// no message.
TEST(SettingsFile, ListsOfTheLargestAllowedCountSaveAndLoadWhole) {
    ScratchFolder dir;
    const std::string path = dir.path() + "pz.ini";
    // Another section after the record, with a blank line between, as the program's own keys leave it.
    files::writeWhole(path, "[ZEVIREZ]\r\nEdit1=x\r\n\r\n[CHENGYUE]\r\nconcurrency=4\r\n");
    S s;
    s.ComboBox1.items = numbered("a", 10000);
    s.ComboBox2.items = numbered("b", 10000);
    s.ComboBox3.items = numbered("c", 10000);
    s.ComboBox4.items = numbered("d", 10000);
    saveset(s, path);
    S loaded;
    SettingsHost host;
    getpz(loaded, host, path);
    EXPECT_EQ(loaded.ComboBox1.items.get(), numbered("a", 10000));
    EXPECT_EQ(loaded.ComboBox2.items.get(), numbered("b", 10000));
    EXPECT_EQ(loaded.ComboBox3.items.get(), numbered("c", 10000));
    EXPECT_EQ(loaded.ComboBox4.items.get(), numbered("d", 10000));
    EXPECT_TRUE(host.messages.empty());
    // Saving into an existing file keeps its CRLF line ends. It puts the items at the end of
    // [ZEVIREZ], before the blank line and the next section.
    EXPECT_NE(files::read(path).value_or("").find("combobox49999=d9999\r\n\r\n[CHENGYUE]\r\n"), std::string::npos);
}

// A flag is off only when its value reads as 0; surrounding spaces are dropped, but 00 still
// counts as on. A missing file or key does not keep the value set before loading: CheckBox1 loads
// off, and CheckBox6 and CheckBox8 load on. Keys in another section do not count.
TEST(SettingsFile, FlagsAreOnUnlessExactlyZero) {
    struct Case { std::string file; bool box1, box6, box8; };
    const Case cases[] = {
        {"", false, true, true},  // no file at all
        {"[ZEVIREZ]\nEdit1=x\n", false, true, true},
        {"[ZEVIREZ]\ncheckbox1=yes\ncheckbox6=0\ncheckbox8=\n", true, false, true},
        {"[ZEVIREZ]\ncheckbox1=0\ncheckbox6= 0 \ncheckbox8=00\n", false, false, true},
        {"[other]\ncheckbox6=0\n", false, true, true},
    };
    ScratchFolder dir;
    const std::string path = dir.path() + "pz.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Clears the previous case's file, so that an empty case means no file at all.
        files::remove(path);
        if (!c.file.empty()) files::writeWhole(path, c.file);
        S s;
        s.CheckBox1 = true;
        s.CheckBox6 = false;
        SettingsHost host;
        getpz(s, host, path);
        EXPECT_EQ(s.CheckBox1.get(), c.box1);
        EXPECT_EQ(s.CheckBox6.get(), c.box6);
        EXPECT_EQ(s.CheckBox8.get(), c.box8);
    }
}

// Texts missing from the file keep their values. Every list is cleared before the counts are read,
// along with its typed text and its selection. A count of 3 with only combobox10 present gives "a"
// and two empty items.
TEST(SettingsFile, LoadKeepsMissingTextsAndClearsTheListsTypingAndSelection) {
    S s;
    s.Edit2 = "kept";
    s.ComboBox2.items = {"old"};
    s.ComboBox2.text = "typed";
    s.ComboBox2.selected = 0;
    ScratchFolder dir;
    const std::string path = dir.path() + "pz.ini";
    files::writeWhole(path, "[ZEVIREZ]\nEdit1=new\ncombobox1c=3\ncombobox10=a\n");
    SettingsHost host;
    getpz(s, host, path);
    EXPECT_EQ(s.Edit1.get(), "new");
    EXPECT_EQ(s.Edit2.get(), "kept");
    EXPECT_EQ(s.ComboBox1.items.get(), (std::vector<std::string>{"a", "", ""}));
    EXPECT_TRUE(s.ComboBox2.items->empty());
    EXPECT_EQ(s.ComboBox2.text.get(), "");
    EXPECT_EQ(s.ComboBox2.selected.get(), -1);
}

// A count that does not convert to an int shows the conversion message and ends the load. What
// came before it is loaded, and ComboBox3, read after it, stays cleared rather than keeping
// "before". 99999999999 is past the int maximum of 2147483647, so it fails here instead of being
// clamped.
TEST(SettingsFile, BadCountShowsTheConversionMessageAndStops) {
    struct Case { const char* count; const char* message; };
    const Case cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"99999999999", "'99999999999' is not a valid integer value"},
    };
    ScratchFolder dir;
    const std::string path = dir.path() + "pz.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        files::writeWhole(path, std::string("[ZEVIREZ]\nEdit1=loaded\ncombobox1c=1\ncombobox10=a\ncombobox2c=") +
                                    c.count + "\ncombobox3c=1\ncombobox30=b\n");
        S s;
        s.ComboBox3.items = {"before"};
        SettingsHost host;
        getpz(s, host, path);
        EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(s.Edit1.get(), "loaded");
        EXPECT_EQ(s.ComboBox1.items.get(), std::vector<std::string>{"a"});
        EXPECT_TRUE(s.ComboBox3.items->empty());
    }
}

// 2000000000 still fits in an int, so it is read and clamped to 10000 items with no message; a
// negative count loads as an empty list.
TEST(SettingsFile, AHugeCountCannotExhaustMemory) {
    ScratchFolder dir;
    const std::string path = dir.path() + "pz.ini";
    files::writeWhole(path, "[ZEVIREZ]\ncombobox1c=2000000000\ncombobox4c=-5\n");
    S s;
    SettingsHost host;
    getpz(s, host, path);
    EXPECT_EQ(s.ComboBox1.items->size(), 10000u);
    EXPECT_TRUE(s.ComboBox4.items->empty());
    EXPECT_TRUE(host.messages.empty());
}

// Add appends the typed text even when the list holds it already, and adds nothing when nothing is
// typed. Delete removes the selected item and clears the selection, but leaves an out-of-range
// selection and the list as they are. Clear also empties the text. Move up swaps the selected item
// with the one above, and the selection follows it.
TEST(SettingsFile, MarkerListButtons) {
    using Items = std::vector<std::string>;
    struct Case { const char* name; void (*op)(MarkerList&); Items items; int selected; const char* text;
                  Items wantItems; int wantSelected; const char* wantText; };
    const Case cases[] = {
        {"add", markerAdd, {"a"}, -1, "a", {"a", "a"}, -1, "a"},
        {"add nothing typed", markerAdd, {"a"}, 0, "", {"a"}, 0, ""},
        {"delete selected", markerDelete, {"a", "b", "c"}, 1, "b", {"a", "c"}, -1, "b"},
        {"delete without selection", markerDelete, {"a"}, -1, "", {"a"}, -1, ""},
        {"delete stale selection", markerDelete, {"a"}, 3, "", {"a"}, 3, ""},
        {"clear", markerClear, {"a", "b"}, 1, "b", {}, -1, ""},
        {"move up", markerMoveUp, {"a", "b", "c"}, 2, "c", {"a", "c", "b"}, 1, "c"},
        {"move up first", markerMoveUp, {"a", "b"}, 0, "a", {"a", "b"}, 0, "a"},
        {"move up single", markerMoveUp, {"a"}, 0, "a", {"a"}, 0, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkerList list;
        list.items = c.items;
        list.selected = c.selected;
        list.text = c.text;
        c.op(list);
        EXPECT_EQ(list.items.get(), c.wantItems);
        EXPECT_EQ(list.selected.get(), c.wantSelected);
        EXPECT_EQ(list.text.get(), c.wantText);
    }
}

// Each button of a kind works only its own list; the other three must still hold just "a"
// afterwards.
TEST(SettingsFile, EachButtonWorksItsOwnList) {
    struct Case { void (*click)(AppContext&); MarkerList S::*list; };
    const Case adds[] = {{Button7Click, &S::ComboBox1}, {Button9Click, &S::ComboBox2},
                         {Button11Click, &S::ComboBox3}, {Button13Click, &S::ComboBox4}};
    const Case ups[] = {{Button23Click, &S::ComboBox1}, {Button24Click, &S::ComboBox2},
                        {Button25Click, &S::ComboBox3}, {Button26Click, &S::ComboBox4}};
    const Case deletes[] = {{Button8Click, &S::ComboBox1}, {Button10Click, &S::ComboBox2},
                            {Button12Click, &S::ComboBox3}, {Button14Click, &S::ComboBox4}};
    const Case clears[] = {{Button18Click, &S::ComboBox1}, {Button19Click, &S::ComboBox2},
                           {Button20Click, &S::ComboBox3}, {Button21Click, &S::ComboBox4}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        AppContext ctx;
        // Every list starts with "a" and has "b" typed, so an action on the wrong list would show.
        for (auto l : {&S::ComboBox1, &S::ComboBox2, &S::ComboBox3, &S::ComboBox4}) {
            (ctx.settings.*l).items = {"a"};
            (ctx.settings.*l).text = "b";
        }
        MarkerList& mine = ctx.settings.*adds[i].list;
        adds[i].click(ctx);
        // Selects the "b" just added at index 1; move up takes it and the selection to index 0.
        mine.selected = 1;
        ups[i].click(ctx);
        EXPECT_EQ(mine.items.get(), (std::vector<std::string>{"b", "a"}));
        deletes[i].click(ctx);  // the selection moved up with "b"
        EXPECT_EQ(mine.items.get(), std::vector<std::string>{"a"});
        clears[i].click(ctx);
        EXPECT_TRUE(mine.items->empty());
        int untouched = 0;
        for (auto l : {&S::ComboBox1, &S::ComboBox2, &S::ComboBox3, &S::ComboBox4})
            untouched += (ctx.settings.*l).items.get() == std::vector<std::string>{"a"};
        EXPECT_EQ(untouched, 3);
    }
}

// Manual mode enables the manual boxes and Edit16, while smart mode disables both; Edit33 holds
// "<h1" after the clicks.
TEST(SettingsFile, RuleModeEnablesTheManualBoxes) {
    S s;
    RadioButton4Click(s);
    EXPECT_TRUE(s.RadioButton4);
    EXPECT_FALSE(s.RadioButton3);
    EXPECT_TRUE(s.manualBoxesEnabled);
    EXPECT_TRUE(s.Edit16Enabled);
    RadioButton3Click(s);
    EXPECT_TRUE(s.RadioButton3);
    EXPECT_FALSE(s.manualBoxesEnabled);
    EXPECT_FALSE(s.Edit16Enabled);
    EXPECT_EQ(s.Edit33.get(), "<h1");
}

// The save dialog (Button5) is preset with the path stored under pzfile in [SOFTini] of the main
// ini file. The import dialog (Button6) has no preset.
TEST(SettingsFile, SaveAndImportDialogsRememberTheirPaths) {
    ScratchFolder dir;
    SettingsHost host;
    AppContext ctx;
    ctx.host = &host;
    ctx.folders.iniFile = dir.path() + "main.ini";
    writeinifile(ctx.folders.iniFile, "SOFTini", "pzfile", dir.path() + "last.ini");
    ctx.settings.Edit1 = "http://a/";

    // A cancelled save records its dialog and writes nothing.
    Button5Click(ctx);  // cancelled
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].gbkTitle, bytes::gbk(u8"保存配置"));
    EXPECT_EQ(host.dialogs[0].gbkFilter, bytes::gbk(u8"配置文件(*.ini)|*.ini"));
    EXPECT_EQ(host.dialogs[0].defaultExt, ".ini");
    EXPECT_EQ(host.dialogs[0].presetPath, dir.path() + "last.ini");

    // A chosen path is stored under pzfile, and the settings are written there with [ZEVIREZ] as
    // the first line.
    host.answer = dir.path() + "mine.ini";
    Button5Click(ctx);
    EXPECT_EQ(readinifile(ctx.folders.iniFile, "SOFTini", "pzfile", ""), *host.answer);
    EXPECT_EQ(readinifile(*host.answer, "ZEVIREZ", "Edit1", ""), "http://a/");
    EXPECT_EQ(keysOf(*host.answer).front(), "[ZEVIREZ]");

    // Import loads the chosen file, undoing the change to Edit1, and stores the path under
    // readpzfile rather than pzfile.
    ctx.settings.Edit1 = "changed";
    Button6Click(ctx);
    EXPECT_EQ(host.dialogs.back().gbkTitle, bytes::gbk(u8"取配置"));
    EXPECT_EQ(host.dialogs.back().gbkFilter, bytes::gbk(u8"配置文件(*.ini)|*.ini"));
    EXPECT_EQ(host.dialogs.back().presetPath, "");
    EXPECT_EQ(readinifile(ctx.folders.iniFile, "SOFTini", "readpzfile", ""), *host.answer);
    EXPECT_EQ(ctx.settings.Edit1.get(), "http://a/");
    EXPECT_TRUE(host.messages.empty());

    // A regular file named plain sits where a folder is needed, so the save fails and the message
    // names the path it tried.
    files::writeWhole(dir.path() + "plain", "x");
    host.answer = dir.path() + "plain/mine.ini";
    Button5Click(ctx);
    EXPECT_EQ(host.messages, std::vector<std::string>{bytes::gbk(u8"无法写入文件：") + *host.answer});
}
