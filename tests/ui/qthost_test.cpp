// The window's Host: dialog filters, the scripted mode that never shows anything modal, and
// Qt's own dialog texts in Chinese.
#include "qthost.h"
#include "qttranslations.h"

#include "base/bytes.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using bytes::gbk;

namespace {

// Turns a UTF-8 literal into a QString, so expected texts are written in the source as they read
// and compared with what Qt widgets and qtFileFilter return; the char8_t pointer is reinterpreted
// because QString::fromUtf8 takes plain char.
QString q(const char8_t* utf8) { return QString::fromUtf8(reinterpret_cast<const char*>(utf8)); }

// The cases pin the conversion rules. A label whose parentheses already hold its single pattern
// stays alone, as in "配置文件(*.ini)|*.ini" to "配置文件(*.ini)". Otherwise the semicolon-separated
// patterns are appended in parentheses with spaces. Several pairs are joined by ";;", and an empty
// filter stays empty.
TEST(QtFileFilter, TurnsWindowsPairsIntoQtFilters) {
    struct Case { const char8_t* windows; const char8_t* qt; };
    const Case cases[] = {
        {u8"配置文件(*.ini)|*.ini", u8"配置文件(*.ini)"},
        {u8"网页文件|*.htm;*.html", u8"网页文件 (*.htm *.html)"},
        {u8"配置文件(*.ini)|*.ini|所有文件(*.*)|*.*", u8"配置文件(*.ini);;所有文件(*.*)"},
        {u8"文本文件(*.txt)|*.txt;*.lst", u8"文本文件(*.txt) (*.txt *.lst)"},
        {u8"", u8""},
    };
    for (const auto& c : cases) {
        // One EXPECT line checks every case, so the trace names the Windows filter that failed.
        SCOPED_TRACE(reinterpret_cast<const char*>(c.windows));
        // The input goes in as GBK bytes and the result is compared as a QString, so qtFileFilter
        // must decode GBK.
        EXPECT_EQ(qtFileFilter(gbk(c.windows)), q(c.qt));
    }
}

TEST(QtHost, ScriptedModeRecordsAndAnswersFromTheQueues) {
    QPlainTextEdit log;
    // Scripted mode with no parent window and the text edit as log target: nothing modal opens,
    // and every box, question and dialog is only recorded.
    QtHost host(nullptr, &log, QtHost::Mode::Scripted);

    host.messageBox(gbk(u8"先设置链接网址"));
    EXPECT_EQ(host.boxes(), std::vector<std::string>{gbk(u8"先设置链接网址")});

    // With an empty answer queue askYesNo returns false, yet the question is still recorded, so
    // "a" appears below.
    EXPECT_FALSE(host.askYesNo("a"));  // nothing queued: No
    host.answerNextQuestion(true);
    EXPECT_TRUE(host.askYesNo("b"));
    EXPECT_EQ(host.questions(), (std::vector<std::string>{"a", "b"}));

    const FileDialogOptions options{gbk(u8"保存配置"), gbk(u8"配置文件(*.ini)|*.ini"), ".ini", ""};
    // Without a queued answer a file dialog returns nullopt, the same as a cancelled one.
    EXPECT_EQ(host.chooseSaveFile(options), std::nullopt);  // nothing queued: cancelled
    host.answerNextDialog(gbk(u8"/tmp/规则.ini"));
    EXPECT_EQ(host.chooseOpenFile(options), gbk(u8"/tmp/规则.ini"));
    host.answerNextDialog("/tmp/out/");
    EXPECT_EQ(host.chooseFolder("x", "/tmp/"), "/tmp/out/");
    // The save, open and folder calls each record one title, the unanswered one included, so three
    // in all.
    EXPECT_EQ(host.dialogTitles().size(), 3u);

    host.openExternally("http://127.0.0.1:1/help.htm");
    EXPECT_EQ(host.opened(), std::vector<std::string>{"http://127.0.0.1:1/help.htm"});

    host.log(gbk(u8"第一行"));
    host.log("second");
    // Log lines are decoded from GBK and joined with a newline, with no newline after the last.
    EXPECT_EQ(log.toPlainText(), q(u8"第一行\nsecond"));
}

// The boxes and dialogs the host opens speak Chinese once Qt's translations are in.
TEST(QtChineseTexts, StandardButtonsAndFileDialogs) {
    // ASSERT ends the test here if the translations cannot be installed, because every check below
    // expects Chinese texts.
    ASSERT_TRUE(installQtChineseTranslations(*qApp));

    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("x"), QStringLiteral("y"), QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), q(u8"确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), q(u8"取消"));
    const auto question = QMessageBox::Yes | QMessageBox::No;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("x"), QStringLiteral("y"), question);
    // startsWith allows the translated Yes and No texts to carry more after 是 and 否, such as an
    // accelerator marker.
    EXPECT_TRUE(ask.button(QMessageBox::Yes)->text().startsWith(q(u8"是")));
    EXPECT_TRUE(ask.button(QMessageBox::No)->text().startsWith(q(u8"否")));

    struct Dialog { QFileDialog::FileMode mode; const char8_t* accept; };
    const Dialog dialogs[] = {{QFileDialog::ExistingFile, u8"打开"}, {QFileDialog::Directory, u8"选择"}};
    for (const auto& d : dialogs) {
        QFileDialog dialog(nullptr, QStringLiteral("t"));
        // Without DontUseNativeDialog a platform dialog could be used, and it has no Qt children
        // such as "lookInLabel" or QPushButtons to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(d.mode);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(), q(u8"查找范围："));
        QStringList buttons;
        for (const auto* button : dialog.findChildren<QPushButton*>()) buttons << button->text();
        EXPECT_TRUE(buttons.contains(q(u8"取消"))) << buttons.join(u',').toStdString();
        // The accept button follows the file mode: 打开 for ExistingFile, 选择 for Directory.
        // Searching the joined texts finds it on whichever button it sits, and the list is printed
        // on failure.
        EXPECT_TRUE(buttons.join(u',').contains(q(d.accept))) << buttons.join(u',').toStdString();
    }
}

}  // namespace
