// The window's Host: dialog filters, and the scripted mode that never shows anything modal.
#include "qthost.h"

#include "base/bytes.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

using bytes::gbk;

namespace {

QString q(const char8_t* utf8) { return QString::fromUtf8(reinterpret_cast<const char*>(utf8)); }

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
        SCOPED_TRACE(reinterpret_cast<const char*>(c.windows));
        EXPECT_EQ(qtFileFilter(gbk(c.windows)), q(c.qt));
    }
}

TEST(QtHost, ScriptedModeRecordsAndAnswersFromTheQueues) {
    QPlainTextEdit log;
    QtHost host(nullptr, &log, QtHost::Mode::Scripted);

    host.messageBox(gbk(u8"先设置链接网址"));
    EXPECT_EQ(host.boxes(), std::vector<std::string>{gbk(u8"先设置链接网址")});

    EXPECT_FALSE(host.askYesNo("a"));  // nothing queued: No
    host.answerNextQuestion(true);
    EXPECT_TRUE(host.askYesNo("b"));
    EXPECT_EQ(host.questions(), (std::vector<std::string>{"a", "b"}));

    const FileDialogOptions options{gbk(u8"保存配置"), gbk(u8"配置文件(*.ini)|*.ini"), ".ini", ""};
    EXPECT_EQ(host.chooseSaveFile(options), std::nullopt);  // nothing queued: cancelled
    host.answerNextDialog(gbk(u8"/tmp/规则.ini"));
    EXPECT_EQ(host.chooseOpenFile(options), gbk(u8"/tmp/规则.ini"));
    host.answerNextDialog("/tmp/out/");
    EXPECT_EQ(host.chooseFolder("x"), "/tmp/out/");
    EXPECT_EQ(host.dialogTitles().size(), 3u);

    host.openExternally("http://127.0.0.1:1/help.htm");
    EXPECT_EQ(host.opened(), std::vector<std::string>{"http://127.0.0.1:1/help.htm"});

    host.log(gbk(u8"第一行"));
    host.log("second");
    EXPECT_EQ(log.toPlainText(), q(u8"第一行\nsecond"));
}

}  // namespace
