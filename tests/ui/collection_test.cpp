// The collection as a user makes it: the demo list page in the link-harvest browser, "获取链接",
// "开始采集", and the retry pass collecting in the real browser what only a browser sees and
// passing quickly over the pages without an article, other fragments of one page among them.
#include "mainform.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/listtext.h"
#include "gbktext.h"
#include "uitestsupport.h"

#include "../server/loopback.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

using bytes::gbk;

namespace {

// An environment variable set for one test and put back afterwards.
class EnvFor {
public:
    EnvFor(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvFor() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

std::string gbkPath(const QString& path) { return files::fromFsName(QFile::encodeName(path).toStdString()); }

TEST(CollectionWindow, HarvestsRunsAndCollectsTheDemoSite) {
    QTemporaryDir config, work;
    ASSERT_TRUE(config.isValid() && work.isValid());
    EnvFor settings("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const std::string data = work.filePath(QStringLiteral("data")).toStdString();
    std::filesystem::copy(std::filesystem::path(CHENGYUE_SOURCE_DIR) / "server" / "data", data,
                          std::filesystem::copy_options::recursive);
    loopback::ServerProcess server(data);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    EnvFor service("CHENGYUE_SERVER", QByteArray::fromStdString(host));
    const std::string listPage = "http://" + host + "/demo/news/list.html";
    const std::string out = gbkPath(work.filePath(QStringLiteral("out"))) + "/";

    MainForm form("\"/opt/chengyue/chengyue\" --ui-test collection", QtHost::Mode::Scripted);
    AppContext& ctx = form.context();
    control<QLineEdit>(form, "Edit3")->setText(fromGbk(out));
    control<QLineEdit>(form, "Edit4")->setText(QStringLiteral("0.2"));         // loop time
    control<QRadioButton>(form, "RadioButton4")->click();                       // the manual rule fits the site

    // "链接": the list page in the link-harvest browser.
    control<QLineEdit>(form, "Edit1")->setText(fromGbk(listPage));
    control<QPushButton>(form, "Button1")->click();
    ASSERT_TRUE(waitUntil([&] { return ctx.WebBrowser1->hasDocument(); }, 30000));
    EXPECT_EQ(ctx.settings.Edit1.get(), listPage);

    // "获取链接": 26 news articles, the one missing on the server, 4 of the UTF-8 section, and
    // 9 pages without an article: the home, about and list pages, fragments of two of them.
    control<QPushButton>(form, "Button4")->click();
    EXPECT_EQ(ListLines(ctx.window.RichEdit1).count(), 40);
    EXPECT_EQ(control<QPlainTextEdit>(form, "RichEdit1")->toPlainText().split(u'\n', Qt::SkipEmptyParts).size(), 40);

    // "开始采集": the HTTP run inside the click, then the retry pass in the collection browser.
    auto* start = control<QPushButton>(form, "Button40");
    start->click();
    // 1099 (missing), 1018 (script-written) and the 9 pages without an article.
    EXPECT_EQ(ListLines(ctx.window.RichEdit3).count(), 11);
    EXPECT_FALSE(start->isEnabled());
    // Each page completes in the collection browser: one that waited for the page time-out
    // (a minute) would hold the run past this bound.
    ASSERT_TRUE(waitUntil([&] { return ctx.runStage == RunStage::Idle; }, 90000));
    const QString log = control<QPlainTextEdit>(form, "RichEdit2")->toPlainText();
    EXPECT_FALSE(log.contains(QStringLiteral(u"页面加载超时"))) << log.toStdString();
    for (const char* fragment : {"news/list.html#society", "news/list.html#culture", "about.html#ad"})
        EXPECT_TRUE(log.contains(QStringLiteral(u"获取内容失败5：") + QString::fromStdString("http://" + host + "/demo/") +
                                 QString::fromLatin1(fragment)))
            << fragment;
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(control<QWidget>(form, "Panel3")->isVisible());
    EXPECT_TRUE(form.host().boxes().empty());

    for (int n = 1001; n <= 1026; ++n) EXPECT_TRUE(files::isFile(out + std::to_string(n) + ".htm")) << n;
    for (int n = 2001; n <= 2004; ++n) EXPECT_TRUE(files::isFile(out + std::to_string(n) + ".htm")) << n;
    EXPECT_FALSE(files::exists(out + "1099.htm"));
    EXPECT_NE(files::read(out + "1018.htm").value_or("").find(gbk(u8"元宵佳节，清河古镇张灯结彩")), std::string::npos);

    const std::string importList = files::read(out + gbk(u8"导入文件列表.txt")).value_or("");
    const auto imported = bytes::splitLines(importList);
    ASSERT_EQ(imported.size(), 31u);
    EXPECT_EQ(imported[0], gbk(u8"澄岳文编软件导入文件列表"));
    EXPECT_EQ(bytes::toLineList(importList), importList);  // CR LF after every line
    EXPECT_EQ(files::read(out + gbk(u8"链接列表.txt")).value_or(""), bytes::toLineList(ctx.window.RichEdit1.get()));
    EXPECT_FALSE(std::filesystem::is_empty(files::fsName(out + gbk(u8"源文件/"))));

    const auto reports = bytes::splitLines(files::read(gbkPath(QString::fromStdString(data)) + "/reports.log").value_or(""));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\twebbz=" + listPage + "\tiszn=0\t"), std::string::npos);
}

}  // namespace
