// The rule database editor's handlers: listing, adding, deleting and loading rules, and generating the library.
#include "rules/ruleeditor.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/timestamp.h"
#include "rules/libraryfile.h"
#include "state/appcontext.h"

#include <algorithm>
#include <ctime>

namespace {

// Listings put the highest level first; the level is compared as a number, so level 10
// comes before level 9, and rows of one level keep the order they were added in.
const std::string kListAll = "select * from vkwebtab order by cast(psnum as real) desc, rowid";
// This search uses the same ordering as the full listing. Button7Click wraps both values in "%",
// so each pattern matches its text anywhere in webadd or nlbzhave, and a row matching either one
// is listed.
const std::string kSearch =
    "select * from vkwebtab where webadd like ? or nlbzhave like ? order by cast(psnum as real) desc, rowid";
// Lists only the rows of one key. Button1Click uses it to learn whether the key is taken, which
// leaves the grid showing just those rows.
const std::string kListByKey = "select * from vkwebtab where webbz=?";
const std::string kDeleteByKey = "delete from vkwebtab where webbz=?";
// The 22 columns here pair one to one, in order, with the values list built in Button1Click, so
// adding a column means changing both together.
const std::string kInsert =
    "Insert Into vkwebtab(webbz,nextpage,nlbzchave,nlbznochave,btbzchave,btbznochave,psnum,webadd,btbzstart,"
    "btbzend,btbzhave,btbznohave,nlbzstart,nlbzend,nlbzhave,nlbznohave,noscript,noiframe,nolink,showlinkweb,"
    "username,savetime) Values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// The user listing has no order clause, so its rows come in whatever order SQLite returns them.
const std::string kListUsers = "select * from vkwebtab";

const std::string& listingFailedText() {
    static const std::string text =
        bytes::gbk(u8"数据库失败!用户数据将保存不了数据库") + "\n" + bytes::gbk(u8"但仍可生成阅读密码!");
    return text;
}

// Flags are stored as the text "1" or "0". Readers such as loadMarkers and ruleOfRow treat any
// other value, including "" for NULL, as off.
std::string flagText(bool on) { return on ? "1" : "0"; }

// Lists into a grid. On failure the grid is emptied, the listing message is shown and
// the database's reason is returned; "" on success.
std::string listInto(RuleEditor& ed, Bound<RuleListing>& grid, int& currentRow, RuleDatabase& db,
                     const std::string& sql, const std::vector<std::string>& params = {}) {
    try {
        RuleListing listing = db.list(sql, params);
        // An unchanged listing keeps the grid's current row, as the window does.
        if (!(listing == grid.get())) {
            grid = std::move(listing);
            currentRow = 0;
        }
        return {};
    } catch (const std::exception& e) {
        // An emptied listing has open false, so hasRow refuses every row and double clicks do
        // nothing until a listing succeeds.
        grid = RuleListing{};
        currentRow = 0;
        ed.ctx.host->messageBox(listingFailedText());
        // The message box shows only the fixed text. The database's own reason goes back to the
        // caller, and Button5Click shows it as a second message.
        return e.what();
    }
}

// Grid 1 always lists the main database, and every change to that database ends by listing again
// through here.
std::string listRules(RuleEditor& ed, const std::string& sql, const std::vector<std::string>& params = {}) {
    return listInto(ed, ed.DBGrid1, ed.grid1Row, ed.mainDb, sql, params);
}

// The marker and flag boxes that both grids fill from a row the same way.
void loadMarkers(RuleEditorBoxes& b, const RuleListing& grid, int row) {
    b.Edit37 = grid.value(row, "nlbzstart");
    b.Edit38 = grid.value(row, "nlbzend");
    b.Edit39 = grid.value(row, "nlbzhave");
    b.Edit40 = grid.value(row, "nlbznohave");
    b.Edit33 = grid.value(row, "btbzstart");
    b.Edit34 = grid.value(row, "btbzend");
    b.Edit35 = grid.value(row, "btbzhave");
    b.Edit36 = grid.value(row, "btbznohave");
    b.CheckBox6 = grid.value(row, "noscript") == "1";
    b.CheckBox7 = grid.value(row, "noiframe") == "1";
    b.CheckBox8 = grid.value(row, "nolink") == "1";
    b.CheckBox9 = grid.value(row, "showlinkweb") == "1";
}

// grid1Row and grid2Row come from the window, so they are checked here against a listing that
// succeeded and against its row count.
bool hasRow(const RuleListing& grid, int row) { return grid.open && row >= 0 && row < int(grid.rows.size()); }

SiteRule ruleOfRow(const RuleListing& grid, int row) {
    SiteRule rule;
    // Each text field is taken from the column of its own name, so the rule follows siteRuleFields
    // and not the order of the table's columns.
    for (const auto& field : siteRuleFields()) rule.*field.member = grid.value(row, field.name);
    // Only "1" turns a flag on; a NULL value arrives as "" and reads as off.
    rule.noscript = grid.value(row, "noscript") == "1";
    rule.noiframe = grid.value(row, "noiframe") == "1";
    rule.nolink = grid.value(row, "nolink") == "1";
    rule.showlinkweb = grid.value(row, "showlinkweb") == "1";
    return rule;
}

}  // namespace

const std::vector<GridColumn>& ruleGridColumns() {
    static const std::vector<GridColumn> columns = {
        {"webbz", bytes::gbk(u8"标记")},           {"webadd", bytes::gbk(u8"网站地址")},
        {"nlbzstart", bytes::gbk(u8"正文开始代码")}, {"nlbzend", bytes::gbk(u8"正文结束代码")},
        {"nlbzhave", bytes::gbk(u8"包含1")},        {"nlbznohave", bytes::gbk(u8"不包含1")},
        {"btbzstart", bytes::gbk(u8"标题开始代码")}, {"btbzend", bytes::gbk(u8"标题结束代码")},
        {"btbzhave", bytes::gbk(u8"包含2")},        {"btbznohave", bytes::gbk(u8"不包含2")},
        {"noscript", "noscript"},                  {"noiframe", bytes::gbk(u8"框架")},
        {"nolink", "nolink"},                      {"showlinkweb", "showlinkweb"},
        {"savetime", bytes::gbk(u8"时间")},
    };
    return columns;
}

const std::vector<GridColumn>& userGridColumns() {
    // Built once from the rule columns. The mark column goes in at index 2, right after webbz and
    // webadd, and the noscript column is captioned "script" in this grid only.
    static const std::vector<GridColumn> columns = [] {
        std::vector<GridColumn> c = ruleGridColumns();
        c.insert(c.begin() + 2, GridColumn{"mark", bytes::gbk(u8"是否操作")});
        for (auto& column : c)
            if (column.column == "noscript") column.gbkCaption = "script";
        return c;
    }();
    return columns;
}

std::string gridRecordNumberCaption() { return bytes::gbk(u8"序号"); }

namespace ruleeditor {

// The enum is returned as its number: 0 failed, 1 connected, 2 missing. Only a failure shows a
// message here; a missing file is left to the caller.
int connectDatabase(RuleEditor& ed, bool userDatabase) {
    RuleDatabase& db = userDatabase ? ed.userDb : ed.mainDb;
    const std::string path = ed.ctx.folders.dataFolder + (userDatabase ? kUserRuleDatabaseFile : kRuleDatabaseFile);
    std::string error;
    const auto opened = db.open(path, error);
    if (opened == RuleDatabase::Opened::Failed)
        ed.ctx.host->messageBox(userDatabase ? bytes::gbk(u8"数据库连接出错2！数据不能保存，但可生成密码")
                                             : bytes::gbk(u8"数据库连接出错！数据不能保存，但可生成密码"));
    return int(opened);
}

void FormCreate(RuleEditor& ed) {
    // A failed main connection gets two messages, the one from connectDatabase and this one. A
    // missing main file gets only this one.
    const int main = connectDatabase(ed, false);
    if (main == 0) ed.ctx.host->messageBox(bytes::gbk(u8"连接错误!"));
    if (main == 2) ed.ctx.host->messageBox(bytes::gbk(u8"连接错误2!"));
    // For the user database, a failure and a missing file both end in this same message, which
    // follows connectDatabase's own message on failure.
    if (connectDatabase(ed, true) != 1) ed.ctx.host->messageBox(bytes::gbk(u8"连接错误2!"));
}

void FormShow(RuleEditor& ed) {
    // Each time the window is shown, both grids are listed again from their databases.
    Button3Click(ed);
    Button4Click(ed);
}

void Button3Click(RuleEditor& ed) { listRules(ed, kListAll); }

void Button4Click(RuleEditor& ed) { listInto(ed, ed.DBGrid2, ed.grid2Row, ed.userDb, kListUsers); }

void Button7Click(RuleEditor& ed) {
    // Only the address box and the Edit39 marker box feed the search, each wrapped in "%" for a
    // substring match.
    listRules(ed, kSearch, {"%" + ed.boxes.Edit2.get() + "%", "%" + ed.boxes.Edit39.get() + "%"});
}

void Button1Click(RuleEditor& ed) {
    // The save time is taken once, before any dialog, so it is the time the button was pressed.
    const std::string savetime = localTimestamp(std::time(nullptr));
    const RuleEditorBoxes& b = ed.boxes;
    // Listing by key replaces grid 1 with the rows of this key. A non-empty result is a database
    // failure that listInto has already shown, so nothing is written.
    if (!listRules(ed, kListByKey, {b.Edit1}).empty()) return;
    // A non-empty grid means the key already has a row. Declining the overwrite lists everything
    // again, so the grid no longer shows only that key.
    if (!ed.DBGrid1->rows.empty() && !ed.ctx.host->askYesNo(bytes::gbk(u8"是否覆盖？？"))) {
        Button3Click(ed);
        return;
    }
    // These values must follow the column order of kInsert, with the flags turned into "1" or "0".
    const std::vector<std::string> values = {
        b.Edit1,  b.Edit16, b.Edit7,  b.Edit8,  b.Edit5,  b.Edit6,  b.Edit4,  b.Edit2,
        b.Edit33, b.Edit34, b.Edit35, b.Edit36, b.Edit37, b.Edit38, b.Edit39, b.Edit40,
        flagText(b.CheckBox6), flagText(b.CheckBox7), flagText(b.CheckBox8), flagText(b.CheckBox9),
        b.Edit3,  savetime,
    };
    try {
        // The old row goes only together with the new one coming in.
        ed.mainDb.inTransaction([&] {
            ed.mainDb.execute(kDeleteByKey, {b.Edit1});
            ed.mainDb.execute(kInsert, values);
        });
    } catch (const std::exception& e) {
        ed.ctx.host->messageBox(e.what());
        return;
    }
    // Listing everything shows the new row and replaces the one-key listing left by the check
    // above.
    Button3Click(ed);
}

void Button2Click(RuleEditor& ed) {
    // Every row of the key in Edit1 is deleted. A key with no rows deletes nothing and gives no
    // message.
    if (!ed.ctx.host->askYesNo(bytes::gbk(u8"是否删除？？"))) return;
    try {
        ed.mainDb.execute(kDeleteByKey, {ed.boxes.Edit1});
    } catch (const std::exception& e) {
        ed.ctx.host->messageBox(e.what());
        return;
    }
    Button3Click(ed);
}

void DBGrid1DblClick(RuleEditor& ed) {
    const RuleListing& grid = ed.DBGrid1;
    const int row = ed.grid1Row;
    // With no usable row, the boxes keep their texts.
    if (!hasRow(grid, row)) return;
    RuleEditorBoxes& b = ed.boxes;
    b.Edit1 = grid.value(row, "webbz");
    b.Edit2 = grid.value(row, "webadd");
    b.Edit3 = grid.value(row, "username");
    b.Edit4 = grid.value(row, "psnum");
    b.Edit5 = grid.value(row, "btbzchave");
    b.Edit6 = grid.value(row, "btbznochave");
    b.Edit7 = grid.value(row, "nlbzchave");
    b.Edit8 = grid.value(row, "nlbznochave");
    b.Edit16 = grid.value(row, "nextpage");
    // The marker and flag boxes are filled by the same helper as grid 2, so both grids load them
    // alike.
    loadMarkers(b, grid, row);
}

// A user row joins the content filters of the current rule row; the maintainer then adds it.
void DBGrid2DblClick(RuleEditor& ed) {
    const RuleListing& user = ed.DBGrid2;
    const int row = ed.grid2Row;
    if (!hasRow(user, row)) return;
    const RuleListing& rules = ed.DBGrid1;
    const int ruleRow = ed.grid1Row;
    RuleEditorBoxes& b = ed.boxes;
    b.Edit1 = user.value(row, "webbz");
    b.Edit2 = user.value(row, "webadd");
    b.Edit3 = "1";
    // These come from the current rule row without a check. When grid 1 has no such row, value
    // returns "" and these boxes are emptied.
    b.Edit16 = rules.value(ruleRow, "nextpage");
    b.Edit5 = rules.value(ruleRow, "btbzchave");
    b.Edit6 = rules.value(ruleRow, "btbznochave");
    b.Edit7 = rules.value(ruleRow, "nlbzchave");
    b.Edit8 = rules.value(ruleRow, "nlbznochave");
    b.Edit7 = bytes::gbk(u8"。");
    loadMarkers(b, user, row);
}

void Button5Click(RuleEditor& ed) {
    // The library is built from a fresh full listing, not from whatever search the grid shows. On
    // failure, the database's reason is shown after listInto's own message.
    const std::string listingError = listRules(ed, kListAll);
    if (!listingError.empty()) {
        ed.ctx.host->messageBox(listingError);
        return;
    }
    const RuleListing& grid = ed.DBGrid1;
    std::vector<SiteRule> rules;
    // Each listed row becomes one rule, in the listing's order: level first, then order of
    // insertion.
    for (int row = 0; row < int(grid.rows.size()); ++row) rules.push_back(ruleOfRow(grid, row));
    const std::string& folder = ed.ctx.folders.dataFolder;
    const std::string installed = libraryFolder(ed.ctx.folders) + "gzpzfile";
    try {
        // The library is written in the data folder first and only then copied into the library
        // folder, so a throw while writing leaves the installed file as it was.
        libraryfile::writeLibrary(rules, folder + "pzfile~1", folder + "gzpzfile");
        files::writeWhole(installed, files::readOrThrow(folder + "gzpzfile"));
    } catch (const std::exception& e) {
        ed.ctx.host->messageBox(e.what());
        return;
    }
    // The installed copy is loaded at once, so the running program uses the new library; a load
    // failure names the file.
    if (!readwebpzfile(ed.ctx, installed))
        ed.ctx.host->messageBox(bytes::gbk(u8"规则库文件已损坏，无法载入：") + installed);
}

void Button6Click(RuleEditor& ed) {
    const std::string source = ed.ctx.folders.dataFolder + "pzfileA";
    // The length after the first 136 bytes is held at 0, so a shorter file gives no negative
    // length.
    const std::int64_t length = getfilelen(source);
    // A developer's check of a packed file; its result is looked at in "123.txt" itself.
    DeCompressionfile1web(source, ed.ctx.folders.dataFolder + "123.txt", 136, std::max<std::int64_t>(0, length - 136));
}

}  // namespace ruleeditor
