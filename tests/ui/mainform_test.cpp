// The main window: its controls by name, how a fresh window starts, the bindings both ways,
// the settings dialogs and closing.
#include "mainform.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "gbktext.h"
#include "uitestsupport.h"
#include "../server/loopback.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using bytes::gbk;

namespace {

// Turns a UTF-8 literal into a QString, so expected window texts can be written as u8 literals.
QString q(const char8_t* utf8) { return QString::fromUtf8(reinterpret_cast<const char*>(utf8)); }

// Each window gets a settings folder of its own (XDG_CONFIG_HOME) and a command line of
// its own, so windows of different tests never meet through the one-instance rule.
class WindowTest : public ::testing::Test {
protected:
    // m_config is a fixture member, so the settings folder outlives every window the test opens.
    // Both variables are set before the test body, and so before any window reads them.
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // The online start-up tasks of a shown window find no service server.
        qputenv("CHENGYUE_SERVER", "127.0.0.1:1");
    }

    // The counter gives each window of a test its own line, as in "... --ui-test 1
    // EveryNamedControlExists". A second window in the same test gets 2.
    std::unique_ptr<MainForm> openWindow() {
        const std::string commandLine = "\"/opt/chengyue/chengyue\" --ui-test " + std::to_string(++m_windows) + " " +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return std::make_unique<MainForm>(commandLine, QtHost::Mode::Scripted);
    }
    // The settings file the window writes, in the engine's GBK path form, so it can be passed to
    // readinifile and writeinifile.
    std::string settingsFile() const { return files::fromFsName(QFile::encodeName(m_config.path()).toStdString()) + "/vaveva/vkwebdatapz.ini"; }
    // A path inside the test's scratch folder, in the same GBK form.
    std::string scratchPath(const char* name) const { return files::fromFsName(QFile::encodeName(m_scratch.filePath(QString::fromLatin1(name))).toStdString()); }

    QTemporaryDir m_config, m_scratch;
    int m_windows = 0;
};

TEST_F(WindowTest, EveryNamedControlExists) {
    auto form = openWindow();
    // Each family covers prefix1 to prefixN: {"Edit", 46} checks Edit1 through Edit46, each by
    // object name and Qt class.
    struct Family { const char* prefix; int count; const char* type; };
    const Family families[] = {
        {"Edit", 46, "QLineEdit"},         {"Button", 41, "QPushButton"},    {"CheckBox", 9, "QCheckBox"},
        {"RadioButton", 4, "QRadioButton"}, {"ComboBox", 4, "QComboBox"},     {"RichEdit", 3, "QPlainTextEdit"},
        {"Panel", 8, "QFrame"},            {"WebBrowser", 3, "QWebEngineView"}, {"Timer", 6, "QTimer"},
    };
    for (const auto& f : families) {
        for (int i = 1; i <= f.count; ++i) {
            const std::string name = f.prefix + std::to_string(i);
            SCOPED_TRACE(name);
            // findChild searches the whole object tree by default, so controls nested in panels
            // and tabs are found; ASSERT_NE ends the test at the first missing name.
            const QObject* found = form->findChild<QObject*>(QString::fromStdString(name));
            ASSERT_NE(found, nullptr);
            EXPECT_TRUE(found->inherits(f.type));
        }
    }
    // Controls outside any numbered family, checked the same way.
    const std::pair<const char*, const char*> singles[] = {
        {"ListBox1", "QListWidget"}, {"PageControl1", "QTabWidget"}, {"Label9", "QLabel"},
        {"Label12", "QLabel"},       {"Label40", "QLabel"},          {"Label41", "QLabel"},
    };
    for (const auto& [name, type] : singles) {
        SCOPED_TRACE(name);
        const QObject* found = form->findChild<QObject*>(QString::fromLatin1(name));
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found->inherits(type));
    }
}

TEST_F(WindowTest, FreshWindowStartsAsLaidOut) {
    auto form = openWindow();
    // Shown and settled because isVisible is true only when a widget and all its ancestors are
    // shown. On a hidden window, every visibility check below would read false.
    form->show();
    settle();

    EXPECT_EQ(form->windowTitle(), q(u8"澄岳数据采集器 V1.5.3"));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The outer size, window frame included.
    EXPECT_EQ(form->frameGeometry().size(), QSize(1024, 691));

    auto* pages = control<QTabWidget>(*form, "PageControl1");
    ASSERT_EQ(pages->count(), 4);
    const char8_t* titles[] = {u8"1.设置网站", u8"2.设置采集规则", u8"3.采集列表", u8"4.采集到的数据再处理"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pages->tabText(i), q(titles[i]));
    EXPECT_EQ(pages->currentIndex(), 0);

    // The smart rule is on: the manual-rule boxes wait disabled, the next-page marker not.
    EXPECT_TRUE(control<QRadioButton>(*form, "RadioButton3")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(*form, "RadioButton4")->isChecked());
    // Edit33 to Edit40 start disabled while the smart rule holds, but Edit16 stays enabled here.
    for (const char* name : {"Edit33", "Edit34", "Edit35", "Edit36", "Edit37", "Edit38", "Edit39", "Edit40"})
        EXPECT_FALSE(control<QLineEdit>(*form, name)->isEnabled()) << name;
    EXPECT_TRUE(control<QLineEdit>(*form, "Edit16")->isEnabled());

    // Each of these must be invisible, whether hidden itself or through a hidden parent.
    for (const char* name : {"CheckBox3", "Edit17", "ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4", "Edit2",
                             "Edit20", "CheckBox4", "Button3", "RichEdit3", "RadioButton1", "RadioButton2", "Edit42",
                             "Button28", "Panel3", "Panel4", "Panel8"})
        EXPECT_FALSE(control<QWidget>(*form, name)->isVisible()) << name;
    // No e-mail saved yet: the prompt covers the pages.
    for (const char* name : {"Panel5", "Edit41", "Button29", "PageControl1", "Panel1", "Panel6"})
        EXPECT_TRUE(control<QWidget>(*form, name)->isVisible()) << name;

    struct Text { const char* name; const char8_t* text; };
    const Text texts[] = {
        {"Edit4", u8"2"},        {"Edit6", u8"0"},          {"Edit7", u8""},         {"Edit16", u8"_"},
        {"Edit17", u8"2"},       {"Edit20", u8"div"},       {"Edit33", u8"<h1"},     {"Edit34", u8"</h1>"},
        {"Edit37", u8"<div"},    {"Edit38", u8"</div>"},    {"Edit39", u8"content"}, {"Edit40", u8""},
        {"Edit41", u8""},
    };
    // Default texts of the line edits; an empty literal means the box starts empty.
    for (const auto& t : texts) EXPECT_EQ(control<QLineEdit>(*form, t.name)->text(), q(t.text)) << t.name;
    EXPECT_EQ(control<QLabel>(*form, "Label9")->text(), q(u8"正在处理..."));
    EXPECT_EQ(control<QLabel>(*form, "Label40")->text(), q(u8"文件大小:"));
    EXPECT_EQ(control<QLabel>(*form, "Label41")->text(), q(u8"已下载:"));
    EXPECT_EQ(control<QPushButton>(*form, "Button40")->text(), q(u8"开始采集"));
    // The output folder starts as the program's folder.
    EXPECT_EQ(toGbk(control<QLineEdit>(*form, "Edit3")->text()), form->context().folders.appFolder);
    // Each of these accepts at most 30 characters.
    for (const char* name : {"Edit43", "Edit44", "Edit45", "Edit46"})
        EXPECT_EQ(control<QLineEdit>(*form, name)->maxLength(), 30) << name;

    // A first start has no settings file: every flag but CheckBox1 reads as on.
    struct Flag { const char* name; bool on; };
    const Flag flags[] = {{"CheckBox1", false}, {"CheckBox2", false}, {"CheckBox3", true}, {"CheckBox4", true},
                          {"CheckBox5", true},  {"CheckBox6", true},  {"CheckBox7", true}, {"CheckBox8", true},
                          {"CheckBox9", true}};
    for (const auto& f : flags) EXPECT_EQ(control<QCheckBox>(*form, f.name)->isChecked(), f.on) << f.name;

    struct Timer { const char* name; int interval; };
    const Timer timers[] = {{"Timer2", 2000}, {"Timer3", 3000}, {"Timer4", 1000}, {"Timer5", 1000}, {"Timer6", 2000}};
    // Intervals are in milliseconds. Timer1 has no interval checked, only that it, like every
    // other timer, is not running yet.
    for (const auto& t : timers) EXPECT_EQ(control<QTimer>(*form, t.name)->interval(), t.interval) << t.name;
    for (const char* name : {"Timer1", "Timer2", "Timer3", "Timer4", "Timer5", "Timer6"})
        EXPECT_FALSE(control<QTimer>(*form, name)->isActive()) << name;
    // A fresh start shows no message box.
    EXPECT_TRUE(form->host().boxes().empty());
}

// The engine's bound fields are written directly, and each widget is checked right after with no
// settle in between. Every change must therefore reach its widget synchronously.
TEST_F(WindowTest, EngineWritesShowAtOnce) {
    auto form = openWindow();
    AppContext& ctx = form->context();

    ctx.settings.Edit33 = gbk(u8"<标题 ");
    EXPECT_EQ(control<QLineEdit>(*form, "Edit33")->text(), q(u8"<标题 "));
    ctx.settings.CheckBox6 = false;
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox6")->isChecked());
    ctx.settings.manualBoxesEnabled = true;
    EXPECT_TRUE(control<QLineEdit>(*form, "Edit40")->isEnabled());
    // selected is an index into items, so 1 picks "<h2"; the combo then holds two entries with the
    // second current.
    ctx.settings.ComboBox3.items = std::vector<std::string>{"<h1", "<h2"};
    ctx.settings.ComboBox3.selected = 1;
    auto* combo = control<QComboBox>(*form, "ComboBox3");
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);

    // The engine keeps lists with CR LF line ends, while the text box shows them with plain LF.
    ctx.window.RichEdit1 = "http://a/1.htm\r\nhttp://a/2.htm\r\n";
    EXPECT_EQ(control<QPlainTextEdit>(*form, "RichEdit1")->toPlainText(), QStringLiteral("http://a/1.htm\nhttp://a/2.htm\n"));
    ctx.window.Label12 = gbk(u8"第3篇");
    EXPECT_EQ(control<QLabel>(*form, "Label12")->text(), q(u8"第3篇"));
    // isHidden, not isVisible: this window is never shown, so isVisible would be false for every
    // child, while isHidden reports the widget's own state.
    ctx.window.Panel3Visible = true;
    EXPECT_FALSE(control<QWidget>(*form, "Panel3")->isHidden());
    ctx.window.Panel5Visible = false;
    EXPECT_TRUE(control<QWidget>(*form, "Panel5")->isHidden());
    ctx.window.currentTab = 2;
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), 2);
    ctx.window.ListBox1 = std::vector<std::string>{"http://a/", "http://b/"};
    EXPECT_EQ(control<QListWidget>(*form, "ListBox1")->count(), 2);
    ctx.window.statusText = "http://a/x.htm";
    EXPECT_EQ(control<QLabel>(*form, "statusPanel")->text(), QStringLiteral("http://a/x.htm"));
    // Toggling the field starts and stops the bound QTimer.
    ctx.window.Timer6.enabled = true;
    EXPECT_TRUE(control<QTimer>(*form, "Timer6")->isActive());
    ctx.window.Timer6.enabled = false;
    EXPECT_FALSE(control<QTimer>(*form, "Timer6")->isActive());
    // When wide, Panel7 covers all of Panel6: its geometry equals Panel6's rect, with origin (0,0)
    // and Panel6's size.
    ctx.window.Panel7Wide = true;
    EXPECT_EQ(control<QWidget>(*form, "Panel7")->geometry(), control<QWidget>(*form, "Panel6")->rect());
    // Host log lines land in RichEdit2.
    ctx.host->log(gbk(u8"采集完成"));
    EXPECT_EQ(control<QPlainTextEdit>(*form, "RichEdit2")->toPlainText(), q(u8"采集完成"));

    // Showing a value never writes it back: bytes that are not GBK stay as they are.
    ctx.settings.Edit35 = "\x81";
    ctx.window.RichEdit3 = "\xff\r\n";
    EXPECT_EQ(ctx.settings.Edit35.get(), "\x81");
    EXPECT_EQ(ctx.window.RichEdit3.get(), "\xff\r\n");
}

// The other direction: typing, clicks and programmatic setText all reach the engine's fields,
// converted to GBK where the text is not ASCII.
TEST_F(WindowTest, ControlChangesWriteTheirFields) {
    auto form = openWindow();
    AppContext& ctx = form->context();

    typeInto(control<QLineEdit>(*form, "Edit1"), QStringLiteral("www.a.com"));
    EXPECT_EQ(ctx.settings.Edit1.get(), "www.a.com");
    control<QLineEdit>(*form, "Edit39")->setText(q(u8"正文"));
    EXPECT_EQ(ctx.settings.Edit39.get(), gbk(u8"正文"));
    control<QCheckBox>(*form, "CheckBox6")->click();
    EXPECT_FALSE(ctx.settings.CheckBox6);
    control<QCheckBox>(*form, "CheckBox2")->click();
    // CheckBox2 writes window state, not a setting.
    EXPECT_TRUE(ctx.window.CheckBox2);

    // The rule mode switches the nine manual-rule boxes through its handlers.
    control<QRadioButton>(*form, "RadioButton4")->click();
    EXPECT_TRUE(ctx.settings.RadioButton4);
    EXPECT_FALSE(ctx.settings.RadioButton3);
    EXPECT_TRUE(control<QLineEdit>(*form, "Edit33")->isEnabled());
    control<QRadioButton>(*form, "RadioButton3")->click();
    EXPECT_TRUE(ctx.settings.RadioButton3);
    EXPECT_FALSE(control<QLineEdit>(*form, "Edit33")->isEnabled());
    // Back on the smart rule, Edit16 is disabled too, unlike on a fresh window, where it starts
    // enabled.
    EXPECT_FALSE(control<QLineEdit>(*form, "Edit16")->isEnabled());

    // Lines typed into a list come back in the line-list form.
    auto* links = control<QPlainTextEdit>(*form, "RichEdit1");
    typeInto(links, QStringLiteral("http://a/1.htm\nhttp://a/2.htm"));
    // Lines are joined with CR LF; the last line has no line end, since none was typed.
    EXPECT_EQ(ctx.window.RichEdit1.get(), "http://a/1.htm\r\nhttp://a/2.htm");

    // A marker typed and added ("添加") becomes an item of its list.
    auto* combo = control<QComboBox>(*form, "ComboBox1");
    typeInto(combo->lineEdit(), QStringLiteral("<div id=main"));
    // The combo's edit text is bound to ComboBox1.text. Button7 appends that text to the items,
    // and the widget's list follows.
    EXPECT_EQ(ctx.settings.ComboBox1.text.get(), "<div id=main");
    control<QPushButton>(*form, "Button7")->click();
    EXPECT_EQ(ctx.settings.ComboBox1.items.get(), std::vector<std::string>{"<div id=main"});
    EXPECT_EQ(combo->count(), 1);

    control<QTabWidget>(*form, "PageControl1")->setCurrentIndex(3);
    EXPECT_EQ(ctx.window.currentTab.get(), 3);
    typeInto(control<QLineEdit>(*form, "Edit41"), QStringLiteral("me@example.com"));
    EXPECT_EQ(ctx.window.Edit41.get(), "me@example.com");
}

// The scripted host opens no file dialog: each dialog here takes the answer given just before its
// button is clicked.
TEST_F(WindowTest, SettingsDialogsAreAnsweredInAdvance) {
    auto form = openWindow();
    AppContext& ctx = form->context();
    const std::string chosen = scratchPath("rules.ini");

    ctx.settings.Edit33 = "<h2 class=t";
    form->host().answerNextDialog(chosen);
    control<QPushButton>(*form, "Button5")->click();  // "保存设置"
    ASSERT_TRUE(files::isFile(chosen));
    EXPECT_EQ(readinifile(chosen, "ZEVIREZ", "Edit33", ""), "<h2 class=t");
    // The main settings file records the last saved rule file under SOFTini/pzfile.
    EXPECT_EQ(readinifile(settingsFile(), "SOFTini", "pzfile", ""), chosen);

    ctx.settings.Edit33 = "<h3";
    form->host().answerNextDialog(std::nullopt);  // cancelled: nothing changes
    control<QPushButton>(*form, "Button6")->click();
    EXPECT_EQ(ctx.settings.Edit33.get(), "<h3");
    form->host().answerNextDialog(chosen);
    control<QPushButton>(*form, "Button6")->click();  // "导入设置"
    // Importing overwrites "<h3" with the saved marker, and the loaded value reaches the widget.
    EXPECT_EQ(control<QLineEdit>(*form, "Edit33")->text(), QStringLiteral("<h2 class=t"));

    // Every dialog's title is recorded, the cancelled one included: one save and two opens.
    EXPECT_EQ(form->host().dialogTitles(), (std::vector<std::string>{gbk(u8"保存配置"), gbk(u8"取配置"), gbk(u8"取配置")}));
}

TEST_F(WindowTest, ClosingWritesTheSettingsAndTheNextStartReadsThem) {
    {
        // The first window lives in its own block, so it is destroyed before the file is read and
        // before the second window opens.
        auto form = openWindow();
        form->show();
        settle();
        control<QRadioButton>(*form, "RadioButton4")->click();  // the title marker can be typed
        auto* marker = control<QLineEdit>(*form, "Edit33");
        marker->clear();
        typeInto(marker, QStringLiteral("<h1 "));  // the blank matters
        control<QCheckBox>(*form, "CheckBox9")->click();
        // Closing the window writes the settings file checked below.
        form->close();
    }
    const auto written = files::read(settingsFile());
    ASSERT_TRUE(written);
    // rfind at position 0 tests that the file begins with this text: the [ZEVIREZ] section first,
    // checkbox1 as its first key, and lines ending in CR LF.
    EXPECT_EQ(written->rfind("[ZEVIREZ]\r\ncheckbox1=0\r\n", 0), 0u);
    EXPECT_NE(written->find("checkbox9=0\r\n"), std::string::npos);
    // Positions must rise, so these keys appear in this order. A missing key gives npos, which
    // fails the check wherever it is not last.
    const size_t order[] = {written->find("WEBTIME="), written->find("Edit5="), written->find("Edit40="),
                            written->find("combobox1c="), written->find("combobox4c=")};
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]);

    // With an e-mail on file the prompt stays away.
    writeinifile(settingsFile(), "SOFTPZ", "USERNAME", "me@example.com");
    auto form = openWindow();
    form->show();
    settle();
    EXPECT_EQ(control<QLineEdit>(*form, "Edit33")->text(), QStringLiteral("<h1 "));
    EXPECT_TRUE(control<QRadioButton>(*form, "RadioButton3")->isChecked());  // the rule mode is not kept
    EXPECT_FALSE(control<QCheckBox>(*form, "CheckBox9")->isChecked());
    EXPECT_FALSE(control<QWidget>(*form, "Panel5")->isVisible());
    EXPECT_EQ(control<QLineEdit>(*form, "Edit41")->text(), QStringLiteral("me@example.com"));
}

TEST_F(WindowTest, EmailPromptAndUpdateTimersReachTheirHandlers) {
    auto form = openWindow();
    AppContext& ctx = form->context();
    form->show();
    settle();
    auto* email = control<QLineEdit>(*form, "Edit41");
    // An address without '@' is refused with a message box, and the prompt panel stays shown.
    typeInto(email, QStringLiteral("me-at-example"));
    control<QPushButton>(*form, "Button29")->click();
    EXPECT_EQ(form->host().boxes(), std::vector<std::string>{gbk(u8"请输入正确的邮箱!")});
    EXPECT_TRUE(control<QWidget>(*form, "Panel5")->isVisible());

    email->clear();
    typeInto(email, QStringLiteral("me@example.com"));
    // A valid address hides the prompt and is stored under SOFTPZ/USERNAME.
    control<QPushButton>(*form, "Button29")->click();
    EXPECT_FALSE(control<QWidget>(*form, "Panel5")->isVisible());
    EXPECT_EQ(readinifile(settingsFile(), "SOFTPZ", "USERNAME", ""), "me@example.com");

    // The close timer asks the host to close the window; the caption of the folder panel shows.
    ctx.window.Timer3.interval = 10;
    ctx.window.Timer3.enabled = true;
    ctx.window.Panel1Caption = gbk(u8"检测新版本失败");
    settle(200);
    EXPECT_EQ(form->host().closeRequests(), 1);
    EXPECT_FALSE(control<QTimer>(*form, "Timer3")->isActive());
    EXPECT_EQ(control<QLabel>(*form, "Panel1Caption")->text(), q(u8"检测新版本失败"));
}

TEST_F(WindowTest, UnsignedUpdateIsRefusedWithItsMessage) {
    loopback::HttplibServer site;  // offers a program without a signature beside it
    site.server.Get("/x.zip", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("#!/bin/sh\n", "application/octet-stream");
    });
    site.start();
    auto form = openWindow();
    AppContext& ctx = form->context();
    form->show();
    settle();

    // What an offer of a download leaves for the download timer.
    ctx.softpath = site.base() + "/x.zip";
    ctx.window.Panel4Visible = true;
    ctx.window.Timer4.interval = 10;
    ctx.window.Timer4.enabled = true;
    // Polls in up to 200 short settles and stops as soon as the first message box appears, so the
    // refusal is waited for without a fixed delay.
    for (int i = 0; i < 200 && form->host().boxes().empty(); ++i) settle(20);
    EXPECT_EQ(form->host().boxes(), std::vector<std::string>{gbk(u8"升级文件校验失败，已取消升级")});
    EXPECT_FALSE(control<QWidget>(*form, "Panel4")->isVisible());
    // No copy of the download is kept for installing.
    EXPECT_TRUE(ctx.updateCopyPath.empty());
}

}  // namespace
