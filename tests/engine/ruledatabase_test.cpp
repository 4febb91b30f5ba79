// The rule database editor: connecting, adding, deleting, searching, loading rows, generating.
#include "base/bytes.h"
#include "base/files.h"
#include "extract/siterules.h"
#include "rules/libraryfile.h"
#include "rules/ruledatabase.h"
#include "rules/ruleeditor.h"
#include "state/appcontext.h"

#include "fakehost.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using bytes::gbk;
using namespace ruleeditor;

// The program folder of a maintainer, with both databases (unless told otherwise) and
// the editor created and shown as the window does it.
struct EditorFixture {
    // Serves as both the program folder and the data folder, so the databases, the generated
    // library files and the unpacked text file all land where the tests look for them.
    ScratchFolder folder;
    // Records every message and yes/no question the editor shows, and feeds it the queued answers
    // in yesNoAnswers.
    FakeHost host;
    // Shared with the editor; after a generate, tests read the loaded library and the next-page
    // setting straight from it.
    AppContext ctx;
    // Stays null until open() runs, and each call to open() replaces the previous editor.
    std::unique_ptr<RuleEditor> ed;

    // Each database file is created before any editor exists, so the editor finds it when it
    // connects. Passing false leaves that file absent, which is how the connection-failure cases
    // are set up. The two calls differ only in path and in the flag passed to createRuleDatabase.
    explicit EditorFixture(bool withMain = true, bool withUser = true) {
        ctx.host = &host;
        // Both folders point at one path, so kRuleDatabaseFile and kUserRuleDatabaseFile resolve
        // beside each other.
        ctx.folders.appFolder = ctx.folders.dataFolder = folder.path();
        if (withMain) createRuleDatabase(mainPath(), false);
        if (withUser) createRuleDatabase(folder.path() + kUserRuleDatabaseFile, true);
    }
    std::string mainPath() const { return folder.path() + kRuleDatabaseFile; }

    // Runs FormCreate and then FormShow, in the window's order. Showing a second time only repeats
    // the listing message (see ShowingAgainRepeatsTheListingMessage), so connecting is not redone
    // on show.
    RuleEditor& open() {
        ed = std::make_unique<RuleEditor>(ctx);
        FormCreate(*ed);
        FormShow(*ed);
        return *ed;
    }

    // Writes rows straight into a database, beside the editor.
    void insert(const std::string& file, const std::map<std::string, std::string>& row) {
        // Uses its own connection, apart from the editor's, so a test can seed rows before open()
        // or change a table behind the editor's back.
        RuleDatabase db;
        std::string error;
        // An ASSERT in a void helper returns from the helper only; the failure is recorded and the
        // test goes on.
        ASSERT_EQ(db.open(folder.path() + file, error), RuleDatabase::Opened::Connected) << error;
        std::string columns, marks;
        std::vector<std::string> values;
        // std::map iterates in column-name order, so columns and values stay paired. For example,
        // {{"webbz","u"},{"mark","0"}} gives "insert into vkwebtab(mark,webbz) values(?,?)" with
        // values {"0","u"}.
        for (const auto& [column, value] : row) {
            columns += (columns.empty() ? "" : ",") + column;
            marks += marks.empty() ? "?" : ",?";
            values.push_back(value);
        }
        // The values are bound to the ? marks rather than pasted into the text, so quotes inside
        // them need no escaping.
        db.execute("insert into vkwebtab(" + columns + ") values(" + marks + ")", values);
    }
    void insertRule(const std::string& webbz, const std::string& psnum, const std::string& webadd = "") {
        // The fixed old savetime lets a test tell a rewritten row (new timestamp) from an
        // untouched one.
        insert(kRuleDatabaseFile, {{"webbz", webbz}, {"psnum", psnum}, {"webadd", webadd}, {"savetime", "2000-01-01 00:00:00"}});
    }

    // Every row of the main table, read apart from the editor's grids.
    RuleListing mainRows() {
        RuleDatabase db;
        std::string error;
        // EXPECT rather than ASSERT, because this helper returns a value.
        EXPECT_EQ(db.open(mainPath(), error), RuleDatabase::Opened::Connected) << error;
        // Ordering by rowid gives insertion order, which differs from the grids'
        // highest-level-first order.
        return db.list("select * from vkwebtab order by rowid");
    }
};

// Gathers one named column over every row, in listing order, for comparison with a plain vector.
// The tests pass both listings and the editor's grids.
std::vector<std::string> column(const RuleListing& listing, const char* name) {
    std::vector<std::string> values;
    for (int row = 0; row < int(listing.rows.size()); ++row) values.push_back(listing.value(row, name));
    return values;
}

// The two-line text shown whenever a grid cannot be listed. The tests expect it once for each
// database that failed to connect.
const std::string kListingFailed = gbk(u8"数据库失败!用户数据将保存不了数据库") + "\n" + gbk(u8"但仍可生成阅读密码!");

TEST(RuleEditorConnect, BothDatabasesPresentListsBothGrids) {
    EditorFixture f;
    f.insertRule("a", "1");
    f.insert(kUserRuleDatabaseFile, {{"webbz", "u"}, {"mark", "0"}});
    RuleEditor& ed = f.open();
    EXPECT_TRUE(f.host.messages.empty());
    EXPECT_TRUE(ed.DBGrid1->open);
    EXPECT_EQ(column(ed.DBGrid1, "webbz"), std::vector<std::string>{"a"});
    EXPECT_EQ(column(ed.DBGrid2, "mark"), std::vector<std::string>{"0"});
}

// Each case sets which files exist, optional text written over the main file, the exact messages
// in order, and which grids end up open. "both missing" shows that both connection errors come
// before both listing failures, so both connects happen before any listing.
TEST(RuleEditorConnect, MissingOrBrokenFilesGiveTheConnectionMessagesAndEmptyGrids) {
    struct Case {
        const char* name;
        bool main, user;
        const char* mainContent;  // written over the main file when set: not a database
        std::vector<std::string> messages;
        bool grid1Open, grid2Open;
    };
    const std::string mainError = gbk(u8"数据库连接出错！数据不能保存，但可生成密码");
    const Case cases[] = {
        {"main missing", false, true, nullptr, {gbk(u8"连接错误2!"), kListingFailed}, false, true},
        {"user missing", true, false, nullptr, {gbk(u8"连接错误2!"), kListingFailed}, true, false},
        {"both missing", false, false, nullptr,
         {gbk(u8"连接错误2!"), gbk(u8"连接错误2!"), kListingFailed, kListingFailed}, false, false},
        {"main not a database", false, true, "this is not a database file, just text",
         {mainError, gbk(u8"连接错误!"), kListingFailed}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f(c.main, c.user);
        // In the "main not a database" case main is false, so this call creates the main file as
        // plain text. That gives a different connection message followed by a second error, not
        // the missing-file one.
        if (c.mainContent) files::writeWhole(f.mainPath(), c.mainContent);
        RuleEditor& ed = f.open();
        EXPECT_EQ(f.host.messages, c.messages);
        EXPECT_EQ(ed.DBGrid1->open, c.grid1Open);
        EXPECT_EQ(ed.DBGrid2->open, c.grid2Open);
        // The editor never makes the missing file itself.
        EXPECT_EQ(files::exists(f.folder.path() + kUserRuleDatabaseFile), c.user);
    }
}

TEST(RuleEditorConnect, ShowingAgainRepeatsTheListingMessage) {
    // Only the user database is absent, so the user grid's listing fails again on every show.
    EditorFixture f(true, false);
    RuleEditor& ed = f.open();
    // Clearing first leaves only what the second FormShow adds.
    f.host.messages.clear();
    FormShow(ed);
    EXPECT_EQ(f.host.messages, std::vector<std::string>{kListingFailed});
}

TEST(RuleEditorAdd, NewKeyIsInsertedWithEveryBoxInItsColumn) {
    EditorFixture f;
    RuleEditor& ed = f.open();
    // Box-to-column mapping checked below: Edit1 webbz, Edit2 webadd, Edit4 psnum, Edit5
    // btbzchave, Edit6 btbznochave, Edit8 nlbznochave, Edit35 btbzhave, Edit36 btbznohave, Edit40
    // nlbznohave. CheckBox7 maps to noiframe and CheckBox9 to showlinkweb.
    RuleEditorBoxes& b = ed.boxes;
    b.Edit1 = "SiteA";  // stored as typed; only the library lower-cases it
    b.Edit2 = "www.a.com";
    b.Edit4 = "7";
    b.Edit5 = "t5";
    b.Edit6 = "t6";
    b.Edit8 = "b8";
    b.Edit35 = "t35";
    b.Edit36 = "t36";
    b.Edit40 = "b40";
    b.CheckBox7 = false;
    b.CheckBox9 = true;
    Button1Click(ed);
    // A key not yet in the table is inserted without the overwrite question.
    EXPECT_TRUE(f.host.questions.empty());
    EXPECT_TRUE(f.host.messages.empty());

    const RuleListing rows = f.mainRows();
    ASSERT_EQ(rows.rows.size(), 1u);
    // Columns for boxes the test did not touch hold the values the editor puts in those boxes when
    // it is created and shown, such as username "vkowner", nextpage "_" and the <h1/<div tags.
    // Unchanged CheckBox6 and CheckBox8 give noscript and nolink "1".
    const std::map<std::string, std::string> want = {
        {"webbz", "SiteA"},       {"webadd", "www.a.com"},  {"username", "vkowner"}, {"psnum", "7"},
        {"nextpage", "_"},        {"btbzstart", "<h1"},     {"btbzend", "</h1>"},    {"btbzhave", "t35"},
        {"btbznohave", "t36"},    {"btbzchave", "t5"},      {"btbznochave", "t6"},   {"nlbzstart", "<div"},
        {"nlbzend", "</div>"},    {"nlbzhave", "content"},  {"nlbznohave", "b40"},   {"nlbzchave", gbk(u8"。")},
        {"nlbznochave", "b8"},    {"noscript", "1"},        {"noiframe", "0"},       {"nolink", "1"},
        {"showlinkweb", "1"},
    };
    for (const auto& [name, value] : want) EXPECT_EQ(rows.value(0, name), value) << name;
    // A 19-character stamp with '-' at index 4 has the same shape as the fixture's "2000-01-01
    // 00:00:00".
    EXPECT_EQ(rows.value(0, "savetime").size(), 19u);
    EXPECT_EQ(rows.value(0, "savetime")[4], '-');
    // "全部" ran afterwards.
    EXPECT_EQ(column(ed.DBGrid1, "webbz"), std::vector<std::string>{"SiteA"});
}

TEST(RuleEditorAdd, ExistingKeyAsksBeforeReplacing) {
    // Runs once with No and once with Yes; the question must be asked in both runs.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        EditorFixture f;
        f.insertRule("a", "1", "old.com");
        f.insertRule("b", "5", "b.com");
        RuleEditor& ed = f.open();
        ed.boxes.Edit1 = "a";
        ed.boxes.Edit2 = "new.com";
        f.host.yesNoAnswers = {yes};
        Button1Click(ed);
        EXPECT_EQ(f.host.questions, std::vector<std::string>{gbk(u8"是否覆盖？？")});

        const RuleListing rows = f.mainRows();
        ASSERT_EQ(rows.rows.size(), 2u);
        // On Yes the row is deleted and inserted again, so "a" may follow "b" by rowid; the test
        // looks it up by name instead.
        const int a = rows.value(0, "webbz") == "a" ? 0 : 1;
        EXPECT_EQ(rows.value(a, "webadd"), yes ? "new.com" : "old.com");
        // Only a replaced row gets a fresh savetime; on No the fixture's old stamp stays.
        EXPECT_EQ(rows.value(a, "savetime") != "2000-01-01 00:00:00", yes);
        // Either way grid 1 lists every rule again, highest level first.
        EXPECT_EQ(column(ed.DBGrid1, "webbz"), (std::vector<std::string>{"b", "a"}));
    }
}

TEST(RuleEditorAdd, ValuesWithQuotesAndSqlAreStoredAsTyped) {
    EditorFixture f;
    RuleEditor& ed = f.open();
    // The quote and the SQL text must come back verbatim, and the table must still hold the row,
    // which shows the text was stored and not run.
    const std::string tricky = "it's'); delete from vkwebtab; --";
    ed.boxes.Edit1 = tricky;
    ed.boxes.Edit37 = "<div class='text'>";
    ed.boxes.Edit39 = gbk(u8"正文'内容");
    Button1Click(ed);
    ASSERT_TRUE(f.host.messages.empty());
    const RuleListing rows = f.mainRows();
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.value(0, "webbz"), tricky);
    EXPECT_EQ(rows.value(0, "nlbzstart"), "<div class='text'>");
    EXPECT_EQ(rows.value(0, "nlbzhave"), gbk(u8"正文'内容"));

    // The same key is found again for the replace, and deleted by it.
    f.host.yesNoAnswers = {true};
    ed.boxes.Edit2 = "second";
    Button1Click(ed);
    EXPECT_EQ(f.host.questions.size(), 1u);
    EXPECT_EQ(column(f.mainRows(), "webadd"), std::vector<std::string>{"second"});
}

TEST(RuleEditorAdd, FailingInsertKeepsTheOldRow) {
    EditorFixture f;
    f.insertRule("a", "1", "old.com");
    {
        RuleDatabase db;
        std::string error;
        ASSERT_EQ(db.open(f.mainPath(), error), RuleDatabase::Opened::Connected);
        db.execute("create trigger refuse before insert on vkwebtab begin select raise(abort, 'insert refused'); end");
    }
    RuleEditor& ed = f.open();
    ed.boxes.Edit1 = "a";
    ed.boxes.Edit2 = "new.com";
    // Yes starts the replace: a delete followed by an insert that the trigger aborts.
    f.host.yesNoAnswers = {true};
    Button1Click(ed);
    ASSERT_EQ(f.host.messages.size(), 1u);
    // The database's own error text reaches the single message shown.
    EXPECT_NE(f.host.messages[0].find("insert refused"), std::string::npos);
    // The old row still being there shows the delete is not kept once the insert fails.
    EXPECT_EQ(column(f.mainRows(), "webadd"), std::vector<std::string>{"old.com"});
}

TEST(RuleEditorDelete, AsksAndDeletesOnlyOnYes) {
    // The delete question is asked in both runs. The row goes only on Yes, and the grid is listed
    // again either way.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        EditorFixture f;
        f.insertRule("a", "1");
        f.insertRule("b", "1");
        RuleEditor& ed = f.open();
        ed.boxes.Edit1 = "a";
        f.host.yesNoAnswers = {yes};
        Button2Click(ed);
        EXPECT_EQ(f.host.questions, std::vector<std::string>{gbk(u8"是否删除？？")});
        const auto want = yes ? std::vector<std::string>{"b"} : std::vector<std::string>{"a", "b"};
        EXPECT_EQ(column(f.mainRows(), "webbz"), want);
        EXPECT_EQ(column(ed.DBGrid1, "webbz"), want);
    }
}

// Levels compare as numbers: 10 > 9 > 2, where text order would put "9" before "2" before "10".
// The two level-9 rules keep insertion order.
TEST(RuleEditorList, AllPutsTheHighestLevelFirstComparedAsNumbers) {
    EditorFixture f;
    f.insertRule("two", "2");
    f.insertRule("ten", "10");
    f.insertRule("nine", "9");
    f.insertRule("nine-later", "9");
    RuleEditor& ed = f.open();
    EXPECT_EQ(column(ed.DBGrid1, "webbz"), (std::vector<std::string>{"ten", "nine", "nine-later", "two"}));
}

TEST(RuleEditorList, SearchMatchesSiteAddressOrBodyTag) {
    struct Case { const char* edit2; const char* edit39; std::vector<std::string> want; };
    // Edit2 is matched against webadd and Edit39 against nlbzhave. Matches come in psnum order (a
    // 3, b 2, c 1).
    const Case cases[] = {
        // An empty address matches every row that has an address, whatever the body tag.
        {"", "nothing-like-this", {"a", "b", "c"}},
        {"B.COM", "nothing-like-this", {"b"}},  // LIKE ignores ASCII case
        {"zzz", "main", {"c"}},
        {"zzz", "yyy", {}},
    };
    EditorFixture f;
    f.insert(kRuleDatabaseFile, {{"webbz", "a"}, {"psnum", "3"}, {"webadd", "a.com"}});
    f.insert(kRuleDatabaseFile, {{"webbz", "b"}, {"psnum", "2"}, {"webadd", "b.com"}});
    f.insert(kRuleDatabaseFile, {{"webbz", "c"}, {"psnum", "1"}, {"webadd", ""}, {"nlbzhave", "main"}});
    // This row has no webadd at all, so not even the empty pattern matches it.
    f.insert(kRuleDatabaseFile, {{"webbz", "null-address"}, {"psnum", "0"}});
    RuleEditor& ed = f.open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit2) + "/" + c.edit39);
        ed.boxes.Edit2 = c.edit2;
        ed.boxes.Edit39 = c.edit39;
        Button7Click(ed);
        EXPECT_EQ(column(ed.DBGrid1, "webbz"), c.want);
    }
}

// With one row the grid's current row is the first, so double-clicking loads it. Columns map to
// Edit1–8, Edit16 and Edit33–40 as listed below; noscript, noiframe, nolink and showlinkweb set
// CheckBox6–9.
TEST(RuleEditorLoad, Grid1RowFillsEveryBox) {
    EditorFixture f;
    f.insert(kRuleDatabaseFile, {{"webbz", "x"},          {"webadd", "x.com"},     {"username", "me"},
                                 {"psnum", "4"},          {"btbzchave", "t5"},     {"btbznochave", "t6"},
                                 {"nlbzchave", "b7"},     {"nlbznochave", "b8"},   {"nextpage", "next"},
                                 {"nlbzstart", "<td"},    {"nlbzend", "</td>"},    {"nlbzhave", "b39"},
                                 {"nlbznohave", "b40"},   {"btbzstart", "<h2"},    {"btbzend", "</h2>"},
                                 {"btbzhave", "t35"},     {"btbznohave", "t36"},   {"noscript", "0"},
                                 {"noiframe", "1"},       {"nolink", "0"},         {"showlinkweb", "1"}});
    RuleEditor& ed = f.open();
    DBGrid1DblClick(ed);
    const RuleEditorBoxes& b = ed.boxes;
    const std::pair<const BoundText*, const char*> want[] = {
        {&b.Edit1, "x"},    {&b.Edit2, "x.com"}, {&b.Edit3, "me"},   {&b.Edit4, "4"},     {&b.Edit5, "t5"},
        {&b.Edit6, "t6"},   {&b.Edit7, "b7"},    {&b.Edit8, "b8"},   {&b.Edit16, "next"}, {&b.Edit37, "<td"},
        {&b.Edit38, "</td>"}, {&b.Edit39, "b39"}, {&b.Edit40, "b40"}, {&b.Edit33, "<h2"}, {&b.Edit34, "</h2>"},
        {&b.Edit35, "t35"}, {&b.Edit36, "t36"},
    };
    for (const auto& [box, value] : want) EXPECT_EQ(box->get(), value);
    EXPECT_FALSE(b.CheckBox6.get());
    EXPECT_TRUE(b.CheckBox7.get());
    EXPECT_FALSE(b.CheckBox8.get());
    EXPECT_TRUE(b.CheckBox9.get());
}

// Loading a user row takes webbz, webadd, btbzstart, nlbzstart and the flags from the user row.
// Edit16 and Edit8 come from the current rule row: grid1Row = 1 is the second rule, hence "np2"
// and "d8". Edit3 becomes "1" rather than the user row's username, Edit4 keeps the typed "6", and
// Edit7 is the full stop, not the user row's "user-c7".
TEST(RuleEditorLoad, Grid2RowMixesTheUserRowWithTheCurrentRuleRow) {
    EditorFixture f;
    f.insert(kRuleDatabaseFile, {{"webbz", "first"}, {"psnum", "9"}, {"nextpage", "np1"}, {"btbzchave", "c5"},
                                 {"btbznochave", "c6"}, {"nlbzchave", "c7"}, {"nlbznochave", "c8"}});
    f.insert(kRuleDatabaseFile, {{"webbz", "second"}, {"psnum", "1"}, {"nextpage", "np2"}, {"nlbznochave", "d8"}});
    f.insert(kUserRuleDatabaseFile, {{"webbz", "http://list.example.com/"}, {"webadd", "http://a.example.com/1.html"},
                                     {"username", "someone@example.com"}, {"btbzstart", "<h3"},
                                     {"nlbzstart", "<div id=text"}, {"nlbzchave", "user-c7"}, {"noscript", "0"},
                                     {"noiframe", "0"}, {"nolink", "1"}, {"showlinkweb", "1"}, {"mark", "0"}});
    RuleEditor& ed = f.open();
    ed.boxes.Edit4 = "6";
    ed.grid1Row = 1;
    DBGrid2DblClick(ed);
    const RuleEditorBoxes& b = ed.boxes;
    EXPECT_EQ(b.Edit1.get(), "http://list.example.com/");
    EXPECT_EQ(b.Edit2.get(), "http://a.example.com/1.html");
    EXPECT_EQ(b.Edit3.get(), "1");
    EXPECT_EQ(b.Edit4.get(), "6");
    EXPECT_EQ(b.Edit16.get(), "np2");
    EXPECT_EQ(b.Edit8.get(), "d8");
    EXPECT_EQ(b.Edit7.get(), gbk(u8"。"));
    EXPECT_EQ(b.Edit33.get(), "<h3");
    EXPECT_EQ(b.Edit37.get(), "<div id=text");
    // The user row has no btbzend, so the box is emptied rather than left as it was.
    EXPECT_EQ(b.Edit34.get(), "");
    EXPECT_FALSE(b.CheckBox6.get());
    EXPECT_TRUE(b.CheckBox8.get());
    EXPECT_TRUE(b.CheckBox9.get());

    // Then "添加" stores it as a rule.
    Button1Click(ed);
    EXPECT_EQ(column(f.mainRows(), "webbz"),
              (std::vector<std::string>{"first", "second", "http://list.example.com/"}));
}

// With no rows in either grid, a double-click changes no box.
TEST(RuleEditorLoad, EmptyGridsLeaveTheBoxesAlone) {
    EditorFixture f;
    RuleEditor& ed = f.open();
    ed.boxes.Edit1 = "typed";
    DBGrid1DblClick(ed);
    DBGrid2DblClick(ed);
    EXPECT_EQ(ed.boxes.Edit1.get(), "typed");
}

TEST(RuleEditorGenerate, EmptyTableWritesALibraryOfNoRules) {
    EditorFixture f;
    RuleEditor& ed = f.open();
    Button5Click(ed);
    EXPECT_TRUE(f.host.messages.empty());
    const std::string& dir = f.folder.path();
    // An empty library is 136 bytes. Bytes 4 to 135 form the header, whose record count must be 0.
    EXPECT_EQ(files::size(dir + "pzfile~1"), 136);
    EXPECT_EQ(headerRecordCount(files::read(dir + "pzfile~1")->substr(4, 132)), 0);
    // The library is written to the inifile folder and copied beside it; both copies must be
    // identical.
    EXPECT_EQ(files::read(dir + "gzpzfile"), files::read(dir + "inifile/gzpzfile"));
    EXPECT_TRUE(libraryfile::readLibraryRules(dir + "inifile/gzpzfile").empty());
    // Generating also loads the new library into the shared context straight away.
    EXPECT_EQ(f.ctx.library.count(), 0);
}

TEST(RuleEditorGenerate, RulesGoIntoTheLibraryByLevelAndAreLoadedAtOnce) {
    EditorFixture f;
    // Only the first count slots are rewritten; slot 3 lies above a count of 3, so its text
    // survives.
    f.ctx.library.slot(3).webbz = "left over";  // slots above the count stay as they were
    f.insert(kRuleDatabaseFile, {{"webbz", "Low"}, {"psnum", "1"}, {"webadd", "low.com"}, {"noscript", "1"}});
    f.insert(kRuleDatabaseFile, {{"webbz", "HIGH"}, {"psnum", "12"}, {"webadd", "High.COM"}, {"nlbzstart", "<DIV"},
                                 {"nlbzend", std::string(60, 'e')}, {"nolink", "1"}, {"showlinkweb", "0"}});
    f.insert(kRuleDatabaseFile, {{"webbz", "mid"}, {"psnum", "5"}, {"nextpage", gbk(u8"下一页")}, {"noiframe", "1"}});
    RuleEditor& ed = f.open();
    Button5Click(ed);
    ASSERT_TRUE(f.host.messages.empty());

    const std::string& dir = f.folder.path();
    // Each rule adds 948 bytes to the 136-byte header: 136 + 3 * 948 = 2980.
    EXPECT_EQ(files::size(dir + "pzfile~1"), 136 + 3 * 948);
    ASSERT_EQ(f.ctx.library.count(), 3);
    const auto& slots = f.ctx.library.rows;
    // Slots follow psnum from high to low (12, 5, 1). webbz, webadd and nlbzstart are lower-cased,
    // and the 60-character nlbzend is cut to 50.
    EXPECT_EQ(slots[0].webbz, "high");
    EXPECT_EQ(slots[0].webadd, "high.com");
    EXPECT_EQ(slots[0].nlbzstart, "<div");
    EXPECT_EQ(slots[0].nlbzend, std::string(50, 'e'));
    EXPECT_TRUE(slots[0].nolink);
    EXPECT_FALSE(slots[0].showlinkweb);
    EXPECT_EQ(slots[1].webbz, "mid");
    EXPECT_EQ(slots[1].nextpage, gbk(u8"下一页"));
    EXPECT_TRUE(slots[1].noiframe);
    EXPECT_EQ(slots[2].webbz, "low");
    EXPECT_TRUE(slots[2].noscript);
    EXPECT_EQ(slots[3].webbz, "left over");
    // The database keeps the rule as typed.
    EXPECT_EQ(column(f.mainRows(), "webbz"), (std::vector<std::string>{"Low", "HIGH", "mid"}));
    EXPECT_EQ(libraryfile::readLibraryRules(dir + "gzpzfile").size(), 3u);
}

// Before generating, nothing in the context cuts the page. After Button5Click the site-b row
// matches the address and picks the <td holding "main", with no restart needed.
TEST(RuleEditorGenerate, TheSmartRuleCutsWithAGeneratedRuleAtOnce) {
    EditorFixture f;
    f.insert(kRuleDatabaseFile, {{"webbz", "a"}, {"psnum", "3"}, {"webadd", "www.site-a.com"}, {"nlbzstart", "<div"},
                                 {"nlbzend", "</div>"}, {"nlbzhave", "article"}, {"nextpage", "next-a"}});
    f.insert(kRuleDatabaseFile, {{"webbz", "b"}, {"psnum", "2"}, {"webadd", "www.site-b.com"}, {"nlbzstart", "<td"},
                                 {"nlbzend", "</td>"}, {"nlbzhave", "main"}, {"nextpage", "next-b"}});
    f.insert(kRuleDatabaseFile, {{"webbz", "c"}, {"psnum", "1"}, {"webadd", "www.site-c.com"}, {"nlbzstart", "<p"},
                                 {"nlbzend", "</p>"}, {"nlbzhave", "text"}, {"nextpage", "next-c"}});
    RuleEditor& ed = f.open();
    const std::string page = "<html><body><td class=side>menu</td><td class=main>Body of B.</td></body></html>";
    const std::string address = "http://www.site-b.com/news/1.html";
    f.ctx.settings.autofind = false;  // only a row may cut the page here
    EXPECT_EQ(clwebzn(f.ctx, page, address, kCutBody).find("Body of B."), std::string::npos);

    Button5Click(ed);
    ASSERT_TRUE(f.host.messages.empty());
    const std::string body = clwebzn(f.ctx, page, address, kCutBody);
    EXPECT_NE(body.find("Body of B."), std::string::npos) << body;
    EXPECT_EQ(body.find("menu"), std::string::npos) << body;
    // The matched row's nextpage is copied into the settings by the body cut.
    EXPECT_EQ(f.ctx.settings.Edit16.get(), "next-b");
}

TEST(RuleEditorGenerate, WithoutTheRuleDatabaseNothingIsWritten) {
    // Only the user database exists, so generating has no rule table to read.
    EditorFixture f(false, true);
    RuleEditor& ed = f.open();
    // Clears the open-time messages so only generate's two messages are counted, the first being
    // the listing failure.
    f.host.messages.clear();
    Button5Click(ed);
    ASSERT_EQ(f.host.messages.size(), 2u);
    EXPECT_EQ(f.host.messages[0], kListingFailed);
    for (const char* name : {"pzfile~1", "gzpzfile", "inifile/gzpzfile"})
        EXPECT_FALSE(files::exists(f.folder.path() + name)) << name;
}

TEST(RuleEditorUnpack, Button6UnpacksPzfileAIntoATextFile) {
    EditorFixture f;
    RuleEditor& ed = f.open();
    SiteRule rule;
    rule.webbz = "a";
    const std::string dir = f.folder.path();
    // Writes a one-rule records file and library with the same writer generate uses, so Button6
    // has a pzfileA to unpack.
    libraryfile::writeLibrary({rule}, dir + "records", dir + "pzfileA");
    Button6Click(ed);
    // The unpacked 123.txt must equal the records file byte for byte.
    EXPECT_EQ(files::read(dir + "123.txt"), files::read(dir + "records"));
}

}  // namespace
