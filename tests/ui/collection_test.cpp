// The collection as a user makes it: the demo list page in the link-harvest browser, "获取链接",
// "开始采集", and the retry pass collecting in the real browser what only a browser sees and
// passing quickly over the pages without an article, other fragments of one page among them.
#include "mainform.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "base/listtext.h"
#include "gbktext.h"
#include "uitestsupport.h"

#include "../server/loopback.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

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

// Every file under a folder by its path there, with its bytes.
std::map<QString, QByteArray> contentsOf(const QString& folder) {
    std::map<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        found[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
    return found;
}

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
    control<QSpinBox>(form, "concurrencyBox")->setValue(4);                     // "并发数"
    EXPECT_EQ(ctx.settings.concurrency.get(), 4);

    // "保存设置": the file chengyue-collect is given below.
    const QString settingsPath = work.filePath(QStringLiteral("saved.ini"));
    form.host().answerNextDialog(gbkPath(settingsPath));
    control<QPushButton>(form, "Button5")->click();
    EXPECT_EQ(readinifile(gbkPath(settingsPath), "CHENGYUE", "concurrency", ""), "4");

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
    // What the HTTP run wrote, before the retry pass in the browser adds to it.
    const QString outFolder = QString::fromStdString(files::fsName(out));
    const auto httpStage = contentsOf(outFolder);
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

    const auto reports = bytes::splitLines(files::read(server.state().string() + "/reports.log").value_or(""));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\twebbz=" + listPage + "\tiszn=0\t"), std::string::npos);

    // chengyue-collect, from the saved settings and the window's link list, into the same
    // folder name (the import list holds full paths): the window's HTTP run to the byte, and
    // what the window retried in its browser listed as failed, once.
    const QString linkList = work.filePath(QStringLiteral("links.txt"));
    ASSERT_TRUE(QFile::copy(outFolder + "/" + fromGbk(gbk(u8"链接列表.txt")), linkList));
    ASSERT_TRUE(QDir(outFolder).rename(outFolder, work.filePath(QStringLiteral("window-out"))));
    QProcess tool;
    tool.start(QString::fromLatin1(CHENGYUE_BUILD_DIR) + "/chengyue-collect",
               {"--settings", settingsPath, "--list", linkList, "--out", outFolder});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 2) << tool.readAllStandardError().toStdString();  // two failed
    auto expected = httpStage;
    const QString failedList = fromGbk(gbk(u8"不能成功导入的文件.txt"));
    expected[failedList] += QByteArray::fromStdString("http://" + host + "/demo/news/2024/03/1099.html\r\n");
    EXPECT_EQ(contentsOf(outFolder), expected);
}

// "开始采集" on a list whose run was interrupted asks whether to go on, and goes on.
TEST(CollectionWindow, TakesUpAnInterruptedRunWhenTheUserSaysSo) {
    QTemporaryDir config, work;
    ASSERT_TRUE(config.isValid() && work.isValid());
    EnvFor settings("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    EnvFor service("CHENGYUE_SERVER", "127.0.0.1:1");
    loopback::HttplibServer site;
    site.server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<h1>" + req.path + "</h1><div class=\"content\">body of " + req.path + "</div>", "text/html");
    });
    site.start();
    const std::string out = gbkPath(work.filePath(QStringLiteral("out"))) + "/";

    MainForm form("\"/opt/chengyue/chengyue\" --ui-test resume", QtHost::Mode::Scripted);
    AppContext& ctx = form.context();
    control<QLineEdit>(form, "Edit3")->setText(fromGbk(out));
    control<QLineEdit>(form, "Edit4")->setText(QStringLiteral("0.2"));
    control<QRadioButton>(form, "RadioButton4")->click();
    QString links;
    for (int n = 1; n <= 12; ++n) links += QString::fromStdString(site.base()) + QStringLiteral("/%1.htm\n").arg(n);
    control<QPlainTextEdit>(form, "RichEdit1")->setPlainText(links);

    // The user ticks "停止处理" once a few articles are done.
    auto* stopBox = control<QCheckBox>(form, "CheckBox2");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (ctx.runStage == RunStage::Fetching && ctx.article.linkIndex >= 4 && !stopBox->isChecked()) stopBox->click();
    });
    watch.start(0);
    control<QPushButton>(form, "Button40")->click();
    watch.stop();
    ASSERT_TRUE(waitUntil([&] { return ctx.runStage == RunStage::Idle; }, 60000));
    EXPECT_FALSE(files::exists(out + "12.htm"));

    form.host().answerNextQuestion(true);
    control<QPushButton>(form, "Button40")->click();
    ASSERT_TRUE(waitUntil([&] { return ctx.runStage == RunStage::Idle; }, 60000));
    EXPECT_EQ(form.host().questions(), std::vector<std::string>{gbk(u8"继续上次未完成的采集？")});
    const auto imported = bytes::splitLines(files::read(out + gbk(u8"导入文件列表.txt")).value_or(""));
    EXPECT_EQ(imported.size(), 13u);  // the header and every article once
    EXPECT_TRUE(files::isFile(out + "12.htm"));
}

}  // namespace
