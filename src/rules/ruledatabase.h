// The rule database editor's engine: the two SQLite rule databases (table vkwebtab), their
// listings, the edit boxes, and the editor's handlers (add, delete, search, load, generate).
#pragma once

#include "app/bound.h"
#include "app/bytes.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct AppContext;

// The database files in the program folder.
inline constexpr const char* kRuleDatabaseFile = "vkgetdata.db";
inline constexpr const char* kUserRuleDatabaseFile = "vkgetdatauser.db";

// The rows of one listing, texts as GBK bytes ("" for a NULL value).
struct RuleListing {
    bool open = false;                 // false until a listing succeeded; the grid is then empty
    std::vector<std::string> columns;  // as the table names them
    std::vector<std::vector<std::string>> rows;

    // The text of a column (found ignoring ASCII case) in a row; "" when either is missing.
    std::string value(int row, std::string_view column) const;
    bool operator==(const RuleListing&) const = default;
};

// One column of a grid after the leading record number column "序号".
struct GridColumn {
    std::string column;
    std::string gbkCaption;  // the column's name where the grid gives it no caption
};
const std::vector<GridColumn>& ruleGridColumns();  // grid 1, the rules
const std::vector<GridColumn>& userGridColumns();  // grid 2, the user rules (with mark)
std::string gridRecordNumberCaption();             // "序号"

// The statement that creates the table `vkwebtab` (every column text; the user table with `mark`).
std::string ruleTableSchema(bool withMark);
// Creates a database file holding an empty `vkwebtab`. Throws with a readable message.
void createRuleDatabase(const std::string& gbkPath, bool withMark);

// One database file through Qt SQL, under a connection name of its own; values always
// travel as bound parameters. Failures throw std::runtime_error with a GBK message.
class RuleDatabase {
public:
    enum class Opened { Failed = 0, Connected = 1, Missing = 2 };

    RuleDatabase();
    ~RuleDatabase();
    RuleDatabase(const RuleDatabase&) = delete;
    RuleDatabase& operator=(const RuleDatabase&) = delete;

    // Missing when the file does not exist (nothing is created); Failed, with the reason
    // in `error`, when it is not a readable database.
    Opened open(const std::string& gbkPath, std::string& error);
    void close();
    bool isOpen() const;

    RuleListing list(const std::string& sql, const std::vector<std::string>& gbkParams = {});
    void execute(const std::string& sql, const std::vector<std::string>& gbkParams = {});
    // Runs `work` in one transaction: all of it is kept, or nothing when it throws.
    void inTransaction(const std::function<void()>& work);

private:
    std::string m_name;  // the Qt connection name
};

// The edit boxes and flag boxes of the editor, with their starting texts.
struct RuleEditorBoxes {
    BoundText Edit1;                 // 链接网址: the key webbz
    BoundText Edit2;                 // 具体网址: webadd
    BoundText Edit3{"vkowner"};      // 用户
    BoundText Edit4{"1"};            // 级别: psnum
    BoundText Edit5, Edit6;          // title content contains / does not contain
    BoundText Edit7{bytes::gbk(u8"。")}, Edit8;  // body content contains / does not contain
    BoundText Edit16{"_"};           // next-page link marker
    BoundText Edit33{"<h1"}, Edit34{"</h1>"}, Edit35, Edit36;
    BoundText Edit37{"<div"}, Edit38{"</div>"}, Edit39{"content"}, Edit40;
    BoundFlag CheckBox6{true}, CheckBox7{true}, CheckBox8{true}, CheckBox9{false};
};

// Everything the editor window owns: its connections, both grids and the boxes. The
// window binds the boxes and grids to its controls and reports the grids' current rows.
struct RuleEditor {
    explicit RuleEditor(AppContext& ctx) : ctx(ctx) {}

    AppContext& ctx;  // host, program folder, and the library the main window searches
    RuleDatabase mainDb;  // vkgetdata.db: the rules the library is made of
    RuleDatabase userDb;  // vkgetdatauser.db: rules that users reported
    RuleEditorBoxes boxes;
    Bound<RuleListing> DBGrid1;  // the rule query
    Bound<RuleListing> DBGrid2;  // the user query
    int grid1Row = 0;            // current rows, 0-based
    int grid2Row = 0;
};

// The editor's handlers.
namespace ruleeditor {

// Connects one database; 1 connected, 2 missing file, 0 failed (after its message).
int connectDatabase(RuleEditor& ed, bool userDatabase);
void FormCreate(RuleEditor& ed);  // connects both databases
void FormShow(RuleEditor& ed);    // lists both grids
void Button3Click(RuleEditor& ed);  // "全部"
void Button4Click(RuleEditor& ed);  // the user listing
void Button7Click(RuleEditor& ed);  // "查询"
void Button1Click(RuleEditor& ed);  // "添加"
void Button2Click(RuleEditor& ed);  // "删除"
void DBGrid1DblClick(RuleEditor& ed);
void DBGrid2DblClick(RuleEditor& ed);
void Button5Click(RuleEditor& ed);  // "生成文件"
void Button6Click(RuleEditor& ed);  // unpacks "pzfileA" into "123.txt"
}  // namespace ruleeditor
