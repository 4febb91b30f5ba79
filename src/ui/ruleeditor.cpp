// The rule database editor's window: boxes bound to the engine's fields, two grids, the buttons.
#include "ruleeditor.h"

#include "controlbinding.h"
#include "gbktext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableWidget>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Limits what is typed to a number of GBK bytes, as the boxes always did. A longer text
// loaded from a row stays whole, and typing in it may shorten it but not lengthen it.
// The field still holds the text before the change while the change is validated.
class GbkLengthValidator : public QValidator {
public:
    // Keeps a reference to the bound field, so the field must outlive the validator and its edit
    // box.
    GbkLengthValidator(QObject* parent, const BoundText& field, int maxBytes)
        : QValidator(parent), m_field(field), m_maxBytes(maxBytes) {}
    State validate(QString& input, int&) const override {
        // Length is counted in GBK bytes, so a Chinese character counts as two.
        const size_t length = toGbk(input).size();
        // With a limit of 30 and a field holding 40 bytes, an edit to 39 bytes is accepted and one
        // to 41 is rejected. In an empty box, typing stops at 30 bytes.
        return length <= size_t(m_maxBytes) || length <= m_field.get().size() ? Acceptable : Invalid;
    }

private:
    const BoundText& m_field;
    int m_maxBytes;
};

QLineEdit* boundEdit(QWidget* parent, const char* name, BoundText& field, int maxBytes) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // A limit of 0 installs no validator. The validator is parented to the edit box and deleted
    // with it.
    if (maxBytes > 0) edit->setValidator(new GbkLengthValidator(edit, field, maxBytes));
    bindText(field, edit);
    return edit;
}

QCheckBox* boundCheck(QWidget* parent, const char* name, const char8_t* caption, BoundFlag& field) {
    // The u8 literals are char8_t, so they are reinterpreted as char for fromUtf8.
    auto* box = new QCheckBox(QString::fromUtf8(reinterpret_cast<const char*>(caption)), parent);
    box->setObjectName(QString::fromLatin1(name));
    bindFlag(field, box);
    return box;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QTableWidget* grid(QWidget* parent, const char* name, const std::vector<GridColumn>& columns) {
    // Column 0 holds the record number, so the grid has one column more than it is given.
    auto* table = new QTableWidget(0, int(columns.size()) + 1, parent);
    table->setObjectName(QString::fromLatin1(name));
    QStringList captions{fromGbk(gridRecordNumberCaption())};
    for (const auto& column : columns) captions << fromGbk(column.gbkCaption);
    table->setHorizontalHeaderLabels(captions);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    return table;
}

void fillGrid(QTableWidget* table, const std::vector<GridColumn>& columns, const RuleListing& listing) {
    // Signals stay blocked until the function returns, setCurrentCell included, so refilling never
    // writes the editor's grid row fields through currentCellChanged.
    const QSignalBlocker quiet(table);
    table->clearContents();
    table->setRowCount(int(listing.rows.size()));
    for (int row = 0; row < int(listing.rows.size()); ++row) {
        // Record numbers shown are 1-based: row 0 shows "1".
        table->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
        for (int c = 0; c < int(columns.size()); ++c)
            table->setItem(row, c + 1, new QTableWidgetItem(fromGbk(listing.value(row, columns[size_t(c)].column))));
    }
    // An empty listing leaves no current cell.
    if (!listing.rows.empty()) table->setCurrentCell(0, 0);
}

}  // namespace

// The grids must exist before bindGrids observes into them, and both must be in place before
// FormCreate, so the engine's first writes reach the controls.
TForm2::TForm2(AppContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), m_editor(std::make_unique<RuleEditor>(ctx)) {
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("关键字设置"));
    resize(1000, 700);
    buildControls();
    bindGrids();
    ruleeditor::FormCreate(*m_editor);
}

TForm2::~TForm2() = default;

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring a minimized window is no new showing.
    if (!event->spontaneous()) ruleeditor::FormShow(*m_editor);
}

void TForm2::buildControls() {
    RuleEditorBoxes& b = m_editor->boxes;
    auto* boxes = new QGridLayout;
    // Label, edit box, its field and maximum length (0: none), by rows of two pairs.
    struct Box { const char* label; const char* name; BoundText* field; int maxLength; };
    const Box layout[] = {
        {"链接网址", "Edit1", &b.Edit1, 50},          {"具体网址", "Edit2", &b.Edit2, 80},
        {"用户", "Edit3", &b.Edit3, 30},              {"级别", "Edit4", &b.Edit4, 0},
        {"下一页链接", "Edit16", &b.Edit16, 30},      {nullptr, nullptr, nullptr, 0},
        {"标题开始代码", "Edit33", &b.Edit33, 50},    {"标题结束代码", "Edit34", &b.Edit34, 50},
        {"包含", "Edit35", &b.Edit35, 50},            {"不包含", "Edit36", &b.Edit36, 50},
        {"内容包含", "Edit5", &b.Edit5, 30},          {"不包含", "Edit6", &b.Edit6, 30},
        {"正文开始代码", "Edit37", &b.Edit37, 50},    {"正文结束代码", "Edit38", &b.Edit38, 50},
        {"包含", "Edit39", &b.Edit39, 30},            {"不包含", "Edit40", &b.Edit40, 30},
        {"内容包含", "Edit7", &b.Edit7, 30},          {"不包含", "Edit8", &b.Edit8, 30},
    };
    int at = 0;
    for (const auto& box : layout) {
        // Two label-and-box pairs per row: entry 4 (Edit16) lands at row 2, column 0, and the
        // empty entry 5 leaves row 2, columns 2 and 3, blank.
        const int row = at / 2;
        const int column = (at % 2) * 2;
        ++at;
        // The null entry only takes up a slot, which keeps the later pairs in their rows.
        if (!box.name) continue;
        boxes->addWidget(new QLabel(QString::fromUtf8(box.label), this), row, column);
        boxes->addWidget(boundEdit(this, box.name, *box.field, box.maxLength), row, column + 1);
    }

    auto* checks = new QHBoxLayout;
    checks->addWidget(boundCheck(this, "CheckBox6", u8"去除<script", b.CheckBox6));
    checks->addWidget(boundCheck(this, "CheckBox7", u8"去除<iframe", b.CheckBox7));
    checks->addWidget(boundCheck(this, "CheckBox8", u8"去除超链接<a", b.CheckBox8));
    checks->addWidget(boundCheck(this, "CheckBox9", u8"显示原文网址", b.CheckBox9));
    checks->addStretch();

    RuleEditor& ed = *m_editor;
    auto* buttons = new QHBoxLayout;
    const struct { const char* name; QString caption; void (*handler)(RuleEditor&); } actions[] = {
        {"Button3", QStringLiteral("全部"), ruleeditor::Button3Click},
        {"Button7", QStringLiteral("查询"), ruleeditor::Button7Click},
        {"Button1", QStringLiteral("添加"), ruleeditor::Button1Click},
        {"Button2", QStringLiteral("删除"), ruleeditor::Button2Click},
        {"Button5", QStringLiteral("生成文件"), ruleeditor::Button5Click},
        {"Button6", QStringLiteral("Button6"), ruleeditor::Button6Click},
        {"Button4", QString(), ruleeditor::Button4Click},
    };
    for (const auto& action : actions) {
        QPushButton* b = button(this, action.name, action.caption);
        // ed refers to the editor owned by this window, so the reference stays valid as long as
        // the connection, whose context is this window.
        connect(b, &QPushButton::clicked, this, [&ed, handler = action.handler] { handler(ed); });
        buttons->addWidget(b);
        if (std::string_view(action.name) == "Button4") b->hide();  // lists grid 2; run when shown
    }
    buttons->addStretch();

    m_grid1 = grid(this, "DBGrid1", ruleGridColumns());
    m_grid2 = grid(this, "DBGrid2", userGridColumns());
    // The splitter lets the user share the height between the two grids; stretch 1 below gives it
    // all the space the rows above leave.
    auto* grids = new QSplitter(Qt::Vertical, this);
    grids->addWidget(m_grid1);
    grids->addWidget(m_grid2);

    auto* page = new QVBoxLayout(this);
    page->addLayout(boxes);
    page->addLayout(checks);
    page->addLayout(buttons);
    page->addWidget(grids, 1);
}

void TForm2::bindGrids() {
    RuleEditor& ed = *m_editor;
    QTableWidget* grid1 = m_grid1;
    QTableWidget* grid2 = m_grid2;
    ed.DBGrid1.observe([grid1](const RuleListing& listing) { fillGrid(grid1, ruleGridColumns(), listing); });
    ed.DBGrid2.observe([grid2](const RuleListing& listing) { fillGrid(grid2, userGridColumns(), listing); });
    // The first argument of currentCellChanged is the new current row.
    connect(grid1, &QTableWidget::currentCellChanged, this, [&ed](int row) { ed.grid1Row = row; });
    connect(grid2, &QTableWidget::currentCellChanged, this, [&ed](int row) { ed.grid2Row = row; });
    connect(grid1, &QTableWidget::cellDoubleClicked, this, [&ed](int row) {
        // The clicked row is stored before the handler runs, so the handler works on that row.
        ed.grid1Row = row;
        ruleeditor::DBGrid1DblClick(ed);
    });
    connect(grid2, &QTableWidget::cellDoubleClicked, this, [&ed](int row) {
        ed.grid2Row = row;
        ruleeditor::DBGrid2DblClick(ed);
    });
}
