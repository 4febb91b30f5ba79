// The WebEngine browser as the engine sees it: local pages only, read back in GBK.
#include "webbrowser.h"

#include "base/bytes.h"
#include "base/files.h"
#include "uitestsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using bytes::gbk;

namespace {

// The page's answer to a script, awaited here so the test sees the browser's own state.
QVariant pageAnswer(QWebEngineView& view, const QString& script) {
    QVariant answer;
    bool done = false;
    view.page()->runJavaScript(script, [&](const QVariant& v) {
        answer = v;
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) settle(10);
    return answer;
}

class WebBrowserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // A page file in GBK that declares no character set.
    std::string writePage(const char* name, const std::string& gbkHtml) {
        const std::string path = files::fromFsName(QFile::encodeName(m_folder.filePath(QString::fromLatin1(name))).toStdString());
        files::writeWhole(path, gbkHtml);
        return path;
    }
    std::string fileUrl(const char* name) const {
        return QUrl::fromLocalFile(m_folder.filePath(QString::fromLatin1(name))).toString(QUrl::FullyEncoded).toStdString();
    }

    QTemporaryDir m_folder;
    QWebEngineView m_view;
    WebBrowser m_browser{&m_view};
};

TEST_F(WebBrowserTest, ReadsAPageWithoutCharsetAsGbk) {
    EXPECT_FALSE(m_browser.hasDocument());
    EXPECT_EQ(m_browser.location(), "about:blank");

    const std::string page = writePage("list.htm", gbk(u8"<html><head><title>列表</title></head><body>"
                                                       u8"<p>中文段落</p><a href=\"a.htm\">一</a><a name=\"x\">无</a>"
                                                       u8"<map name=\"m\"><area href=\"b.htm\"></map>"
                                                       u8"<a href=\"http://127.0.0.1:1/c.htm\">三</a></body></html>"));
    m_browser.navigate(page);
    ASSERT_TRUE(waitForSignal(&m_browser, &WebBrowser::documentComplete));

    EXPECT_TRUE(m_browser.hasDocument());
    EXPECT_EQ(m_browser.location(), fileUrl("list.htm"));
    EXPECT_EQ(m_browser.links(),
              (std::vector<std::string>{fileUrl("a.htm"), fileUrl("b.htm"), "http://127.0.0.1:1/c.htm"}));
    const std::string body = m_browser.bodyHtml();
    EXPECT_NE(body.find(gbk(u8"<p>中文段落</p>")), std::string::npos) << body;
}

TEST_F(WebBrowserTest, SwitchesDesignModeAndBodyStyle) {
    m_browser.navigate(writePage("p.htm", "<html><body><p>x</p></body></html>"));
    ASSERT_TRUE(waitForSignal(&m_browser, &WebBrowser::documentComplete));

    m_browser.setDesignMode(true);
    m_browser.setBodyStyle("borderStyle", "none");
    m_browser.setBodyStyle("overflow-y", "hidden");
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.designMode")).toString(), QStringLiteral("on"));
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.body.style.borderStyle")).toString(), QStringLiteral("none"));
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.body.style.overflowY")).toString(), QStringLiteral("hidden"));
    m_browser.setDesignMode(false);
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.designMode")).toString(), QStringLiteral("off"));

    m_browser.navigate("about:blank");
    ASSERT_TRUE(waitForSignal(&m_browser, &WebBrowser::documentComplete));
    EXPECT_EQ(m_browser.location(), "about:blank");
    EXPECT_TRUE(m_browser.links().empty());
}

}  // namespace
