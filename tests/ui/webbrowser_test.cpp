// The WebEngine browser as the engine sees it: local pages only, read back in GBK.
#include "webbrowser.h"

#include "base/bytes.h"
#include "base/files.h"
#include "uitestsupport.h"

#include "../support/loopbackserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using bytes::gbk;

namespace {

// The page's answer to a script, awaited here so the test sees the browser's own state.
QVariant pageAnswer(QWebEngineView& view, const QString& script) {
    // runJavaScript answers through a callback while events run. The loop gives it up to 500 × 10
    // ms. On time-out the QVariant stays invalid, so toString gives an empty string and toInt
    // gives 0, and the comparisons fail instead of hanging.
    QVariant answer;
    bool done = false;
    view.page()->runJavaScript(script, [&](const QVariant& v) {
        answer = v;
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) settle(10);
    return answer;
}

// m_view is declared before m_browser, which is built over it, so the view is destroyed after the
// browser.
class WebBrowserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // A page file in GBK that declares no character set.
    std::string writePage(const char* name, const std::string& gbkHtml) {
        // Returns the path in the program's file-name form, which is what navigate takes. fileUrl
        // gives the fully encoded file URL that the browser reports back.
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
    // Before any navigation there is no document, and the location reads about:blank.
    EXPECT_FALSE(m_browser.hasDocument());
    EXPECT_EQ(m_browser.location(), "about:blank");

    const std::string page = writePage("list.htm", gbk(u8"<html><head><title>列表</title></head><body>"
                                                       u8"<p>中文段落</p><a href=\"a.htm\">一</a><a name=\"x\">无</a>"
                                                       u8"<map name=\"m\"><area href=\"b.htm\"></map>"
                                                       u8"<a href=\"http://127.0.0.1:1/c.htm\">三</a></body></html>"));
    m_browser.navigate(page);
    // waitForSignal waits at most its default 15 s for the load to report completion.
    ASSERT_TRUE(waitForSignal(&m_browser, &WebBrowser::documentComplete));

    EXPECT_TRUE(m_browser.hasDocument());
    EXPECT_EQ(m_browser.location(), fileUrl("list.htm"));
    // Only hrefs count: the named anchor is left out and the area inside the map is kept. Relative
    // hrefs resolve against the page's file URL, in document order.
    EXPECT_EQ(m_browser.links(),
              (std::vector<std::string>{fileUrl("a.htm"), fileUrl("b.htm"), "http://127.0.0.1:1/c.htm"}));
    const std::string body = m_browser.bodyHtml();
    // bodyHtml returns GBK bytes, so finding the GBK paragraph shows that the charset-less page
    // was read as GBK.
    EXPECT_NE(body.find(gbk(u8"<p>中文段落</p>")), std::string::npos) << body;
}

TEST_F(WebBrowserTest, SwitchesDesignModeAndBodyStyle) {
    m_browser.navigate(writePage("p.htm", "<html><body><p>x</p></body></html>"));
    ASSERT_TRUE(waitForSignal(&m_browser, &WebBrowser::documentComplete));

    m_browser.setDesignMode(true);
    // setBodyStyle is given both a camel-case name and a hyphenated one. The page reports the
    // second as overflowY.
    m_browser.setBodyStyle("borderStyle", "none");
    m_browser.setBodyStyle("overflow-y", "hidden");
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.designMode")).toString(), QStringLiteral("on"));
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.body.style.borderStyle")).toString(), QStringLiteral("none"));
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.body.style.overflowY")).toString(), QStringLiteral("hidden"));
    m_browser.setDesignMode(false);
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.designMode")).toString(), QStringLiteral("off"));

    // Going back to about:blank also completes, and the link list is then empty.
    m_browser.navigate("about:blank");
    ASSERT_TRUE(waitForSignal(&m_browser, &WebBrowser::documentComplete));
    EXPECT_EQ(m_browser.location(), "about:blank");
    EXPECT_TRUE(m_browser.links().empty());
}

// Every navigation completes, also those that load no new document: the collection's retry
// pass would otherwise wait its whole page time-out for each of them.
TEST_F(WebBrowserTest, NavigationsWithoutANewLoadCompleteAtOnce) {
    const std::string page = writePage("list.htm", "<html><body><a name=\"local\">a</a><p id=\"society\">b</p></body></html>");
    m_browser.navigate(page);
    ASSERT_TRUE(waitForSignal(&m_browser, &WebBrowser::documentComplete));

    struct Case { std::string address; bool loaded; std::string location; };
    // The cases run in order on one page, each starting where the previous one left off. Repeating
    // #society and the final two addresses depend on that.
    const Case cases[] = {
        {fileUrl("list.htm") + "#local", true, fileUrl("list.htm") + "#local"},    // same document, another fragment
        {fileUrl("list.htm") + "#society", true, fileUrl("list.htm") + "#society"},
        {fileUrl("list.htm") + "#society", true, fileUrl("list.htm") + "#society"},  // the same address loads again
        {fileUrl("list.htm"), true, fileUrl("list.htm")},                            // without a fragment: a new load
        {"javascript:void(0)", false, fileUrl("list.htm")},                          // a script address shows no page
        {"", false, fileUrl("list.htm")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::string> completed;
        const auto seen = QObject::connect(&m_browser, &WebBrowser::documentComplete,
                                           [&](const std::string& address) { completed.push_back(address); });
        QElapsedTimer clock;
        clock.start();
        m_browser.navigate(c.address);
        // Waits up to about 5 s for the first report, then 200 ms more, so a second report would
        // make the count 2.
        for (int i = 0; i < 500 && completed.empty(); ++i) settle(10);
        settle(200);  // and no second report afterwards
        QObject::disconnect(seen);
        ASSERT_EQ(completed.size(), 1u);
        // The report must come well within the wait, not on a page time-out.
        EXPECT_LT(clock.elapsed(), 5000);
        // The script address and the empty address still complete once, but report no successful
        // load and leave the location unchanged.
        EXPECT_EQ(m_browser.lastLoadSucceeded(), c.loaded);
        EXPECT_EQ(m_browser.location(), c.location);
    }
}

TEST_F(WebBrowserTest, LocalPageLoadsItsRemoteImages) {
    // Serves pages on the loopback address and records each requested target.
    LoopbackServer site;
    // The smallest GIF: one pixel.
    site.page("/photo.gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01"
                                        "\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x01\x44\x00\x3b",
                                        43));
    // A local file page that points its image at the loopback server.
    m_browser.navigate(writePage("article.htm", "<html><body><img id=\"photo\" src=\"" + site.url("/photo.gif") + "\"></body></html>"));
    ASSERT_TRUE(waitForSignal(&m_browser, &WebBrowser::documentComplete));
    // naturalWidth is 0 until an image has loaded, so 1 shows the remote image arrived.
    EXPECT_EQ(pageAnswer(m_view, QStringLiteral("document.getElementById('photo').naturalWidth")).toInt(), 1);
    // Exactly one request was made, for the image alone.
    EXPECT_EQ(site.targets(), std::vector<std::string>{"/photo.gif"});
}

}  // namespace
