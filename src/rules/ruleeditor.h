// The rule database editor: its boxes and grids over the two rule databases, and its handlers
// (add, delete, search, load, generate the library).
#pragma once

#include "base/bound.h"
#include "base/bytes.h"
#include "rules/ruledatabase.h"

#include <string>
#include <vector>

struct AppContext;

// One column of a grid after the leading record number column "序号".
struct GridColumn {
    std::string column;
    std::string gbkCaption;  // the column's name where the grid gives it no caption
};
const std::vector<GridColumn>& ruleGridColumns();  // grid 1, the rules
const std::vector<GridColumn>& userGridColumns();  // grid 2, the user rules (with mark)
std::string gridRecordNumberCaption();             // "序号"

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
