// The rule editor window: its controls, typing and buttons, grid double-clicks, and "设置".
#include "mainform.h"
#include "ruleeditor.h"

#include "base/bytes.h"
#include "base/files.h"
#include "gbktext.h"
#include "qthost.h"
#include "uitestsupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using bytes::gbk;

namespace {

// Turns a UTF-8 literal into a QString for comparing with widget texts.
QString q(const char8_t* utf8) { return QString::fromUtf8(reinterpret_cast<const char*>(utf8)); }

// A maintainer's program folder with both databases, and the editor over it.
class EditorWindowTest : public ::testing::Test {
protected:
    // Both folders point at one temporary directory. appFolder ends in "/" so database file names
    // are appended directly.
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // The Qt path is encoded to file-system bytes and then turned into the program's own path
        // form by files::fromFsName.
        m_ctx.folders.appFolder = files::fromFsName(QFile::encodeName(m_folder.path()).toStdString()) + "/";
        m_ctx.folders.dataFolder = m_ctx.folders.appFolder;
        m_ctx.host = &m_host;
        createRuleDatabase(m_ctx.folders.appFolder + kRuleDatabaseFile, false);
        // The two databases differ only by the last flag, which is true for the one at
        // kUserRuleDatabaseFile.
        createRuleDatabase(m_ctx.folders.appFolder + kUserRuleDatabaseFile, true);
        RuleDatabase users;
        std::string error;
        ASSERT_EQ(users.open(m_ctx.folders.appFolder + kUserRuleDatabaseFile, error), RuleDatabase::Opened::Connected);
        // This single row is what DBGrid2 lists and what a double click on it loads into the boxes
        // in the tests below.
        users.execute("insert into vkwebtab(webbz, webadd, btbzstart, nolink, mark) values(?, ?, ?, ?, ?)",
                      {"http://list.example.com/", "http://www.example.com/1.html", "<h3", "1", "0"});
    }

    QTemporaryDir m_folder;
    // Declared before m_ctx, whose host pointer is set to it, so the host outlives the context. It
    // has no log widget.
    QtHost m_host{nullptr, nullptr, QtHost::Mode::Scripted};
    AppContext m_ctx;
};

TEST_F(EditorWindowTest, ShowsItsControlsWithTheirFirstValuesAndBothGrids) {
    TForm2 form(m_ctx);
    form.show();
    // Lets queued events run, so controls and grids filled after show are in place before they are
    // read.
    settle();
    EXPECT_EQ(form.windowTitle(), q(u8"关键字设置"));
    // An empty record means opening over valid databases showed no message box.
    EXPECT_TRUE(m_host.boxes().empty());

    const std::pair<const char*, const char8_t*> edits[] = {
        {"Edit1", u8""},       {"Edit2", u8""},        {"Edit3", u8"vkowner"}, {"Edit4", u8"1"},
        {"Edit5", u8""},       {"Edit6", u8""},        {"Edit7", u8"。"},      {"Edit8", u8""},
        {"Edit16", u8"_"},     {"Edit33", u8"<h1"},    {"Edit34", u8"</h1>"},  {"Edit35", u8""},
        {"Edit36", u8""},      {"Edit37", u8"<div"},   {"Edit38", u8"</div>"}, {"Edit39", u8"content"},
        {"Edit40", u8""},
    };
    // Each failure message names the edit through the streamed name.
    for (const auto& [name, text] : edits) EXPECT_EQ(control<QLineEdit>(form, name)->text(), q(text)) << name;
    for (const char* name : {"CheckBox6", "CheckBox7", "CheckBox8"}) EXPECT_TRUE(control<QCheckBox>(form, name)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(form, "CheckBox9")->isChecked());
    const std::pair<const char*, const char8_t*> buttons[] = {
        {"Button1", u8"添加"}, {"Button2", u8"删除"}, {"Button3", u8"全部"}, {"Button5", u8"生成文件"},
        {"Button6", u8"Button6"}, {"Button7", u8"查询"},
    };
    for (const auto& [name, caption] : buttons) EXPECT_EQ(control<QPushButton>(form, name)->text(), q(caption)) << name;
    // Button4 exists, since control would throw otherwise, but it is not shown.
    EXPECT_FALSE(control<QPushButton>(form, "Button4")->isVisible());

    auto* grid1 = control<QTableWidget>(form, "DBGrid1");
    auto* grid2 = control<QTableWidget>(form, "DBGrid2");
    EXPECT_EQ(grid1->rowCount(), 0);
    EXPECT_EQ(grid1->horizontalHeaderItem(0)->text(), q(u8"序号"));
    EXPECT_EQ(grid1->horizontalHeaderItem(1)->text(), q(u8"标记"));
    // ASSERT, because item(0, …) below would be null if the grid had no row.
    ASSERT_EQ(grid2->rowCount(), 1);
    EXPECT_EQ(grid2->horizontalHeaderItem(3)->text(), q(u8"是否操作"));
    EXPECT_EQ(grid2->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(grid2->item(0, 1)->text(), QStringLiteral("http://list.example.com/"));
}

TEST_F(EditorWindowTest, TypedRuleIsAddedListedLoadedAndDeleted) {
    TForm2 form(m_ctx);
    form.show();
    settle();
    auto* grid1 = control<QTableWidget>(form, "DBGrid1");

    // The apostrophe in "site'a" checks that a quote in typed text reaches the database and the
    // grid unchanged.
    typeInto(control<QLineEdit>(form, "Edit1"), QStringLiteral("site'a"));
    typeInto(control<QLineEdit>(form, "Edit2"), QStringLiteral("www.a.com"));
    // CheckBox9 starts unchecked, so this click checks it before Button1 adds the rule.
    control<QCheckBox>(form, "CheckBox9")->click();
    control<QPushButton>(form, "Button1")->click();
    ASSERT_EQ(grid1->rowCount(), 1);
    EXPECT_EQ(grid1->item(0, 1)->text(), QStringLiteral("site'a"));
    EXPECT_EQ(grid1->item(0, 2)->text(), QStringLiteral("www.a.com"));

    // Loading the row back after the boxes were changed.
    control<QLineEdit>(form, "Edit2")->clear();
    // This click unchecks it again. The double click must restore both the emptied site box and
    // the checked state from the stored row.
    control<QCheckBox>(form, "CheckBox9")->click();
    doubleClickCell(grid1, 0, 1);
    EXPECT_EQ(control<QLineEdit>(form, "Edit2")->text(), QStringLiteral("www.a.com"));
    EXPECT_TRUE(control<QCheckBox>(form, "CheckBox9")->isChecked());

    // The yes answer is queued before Button2 is clicked, because an empty queue answers no and
    // the row would stay.
    m_host.answerNextQuestion(true);
    control<QPushButton>(form, "Button2")->click();
    // The delete asks exactly one question, recorded as GBK bytes.
    EXPECT_EQ(m_host.questions(), std::vector<std::string>{gbk(u8"是否删除？？")});
    EXPECT_EQ(grid1->rowCount(), 0);
}

TEST_F(EditorWindowTest, DoubleClickOnAUserRowFillsTheBoxes) {
    TForm2 form(m_ctx);
    form.show();
    settle();
    // Edit7 is cleared first, so its later value shows that the double click set it and did not
    // leave it as it was.
    control<QLineEdit>(form, "Edit7")->clear();
    doubleClickCell(control<QTableWidget>(form, "DBGrid2"), 0, 1);
    EXPECT_EQ(control<QLineEdit>(form, "Edit1")->text(), QStringLiteral("http://list.example.com/"));
    EXPECT_EQ(control<QLineEdit>(form, "Edit2")->text(), QStringLiteral("http://www.example.com/1.html"));
    EXPECT_EQ(control<QLineEdit>(form, "Edit3")->text(), QStringLiteral("1"));
    EXPECT_EQ(control<QLineEdit>(form, "Edit7")->text(), q(u8"。"));
    // The row's btbzstart value "<h3" lands in Edit33, replacing its first value "<h1".
    EXPECT_EQ(control<QLineEdit>(form, "Edit33")->text(), QStringLiteral("<h3"));
    EXPECT_TRUE(control<QCheckBox>(form, "CheckBox8")->isChecked());
}

TEST_F(EditorWindowTest, TypingStopsAtTheBoxLengthInGbkBytes) {
    TForm2 form(m_ctx);
    form.show();
    // Edit1 holds 50 bytes, so typing 60 single-byte characters leaves 50.
    auto* site = control<QLineEdit>(form, "Edit1");  // 50 bytes
    typeInto(site, QString(60, u'x'));
    EXPECT_EQ(site->text().size(), 50);
    // Edit16 holds 30 GBK bytes. Each Chinese character takes two, so of the 21 typed characters
    // only 15 fit.
    auto* next = control<QLineEdit>(form, "Edit16");  // 30 bytes: 15 Chinese characters
    next->clear();
    typeInto(next, q(u8"下一页下一页下一页下一页下一页下一页下一页"));
    EXPECT_EQ(toGbk(next->text()).size(), 30u);
    // The editor's model field Edit16 follows the box and holds the same GBK bytes.
    EXPECT_EQ(form.editor().boxes.Edit16.get(), toGbk(next->text()));

    // A longer text loaded from a row stays whole.
    const std::string longSite = "http://list.example.com/" + std::string(60, 'p');
    // Setting the model field directly skips the typing limit: the 84-byte address (24 + 60)
    // appears whole in a 50-byte box.
    form.editor().boxes.Edit1 = longSite;
    EXPECT_EQ(toGbk(site->text()), longSite);
}

TEST(EditorFromMainWindow, Button28CreatesTheEditorOnceAndShowsItNotModal) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Any configuration read or written under the XDG convention lands in a temporary folder
    // instead of the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    MainForm form("\"/opt/chengyue/chengyue\" --ui-test rule-editor", QtHost::Mode::Scripted);
    auto* button = control<QPushButton>(form, "Button28");
    button->click();
    settle();
    // The editor is a child of the main form, so findChildren finds every instance that was made.
    const auto editors = form.findChildren<TForm2*>();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_TRUE(editors[0]->isVisible());
    EXPECT_EQ(editors[0]->windowModality(), Qt::NonModal);

    // Hiding and clicking again must show the same editor again, not create a second one.
    editors[0]->hide();
    button->click();
    settle();
    EXPECT_EQ(form.findChildren<TForm2*>().size(), 1);
    EXPECT_TRUE(editors[0]->isVisible());
}

}  // namespace
