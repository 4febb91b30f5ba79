// The collection run: the HTTP run over the link list, the retry pass in the collection
// browser with its step timer and time-out, the stop box, and the report at the end.
#include "collect/collectionrun.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/listtext.h"
#include "collect/harvest.h"

#include "../server/loopback.h"
#include "testapp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using bytes::gbk;
using Lines = std::vector<std::string>;


// Wraps the title in h1 and the body in a div with class "content", which is exactly what the
// manual rule set up in RunApp cuts out.
std::string articlePage(const std::string& title, const std::string& body, const std::string& more = "") {
    return "<html><body><h1>" + title + "</h1><div class=\"content\">" + body + "</div>" + more + "</body></html>";
}

// A small site: two articles, one over three pages, one page the plain fetch cannot get,
// two pages without an article, all under /demo/.
struct RunApp : TestApp {
    // The constructor points ctx.host at this host, so tests read messages, log lines and the
    // onPump hook from pumpingHost rather than from TestApp's host.
    PumpingHost pumpingHost;

    RunApp() {
        ctx.host = &pumpingHost;
        // One page after another, so each test can follow the fetches in order; the pages
        // fetched ahead have tests of their own.
        ctx.settings.concurrency = 1;
        ctx.settings.RadioButton3 = false;  // the manual rule: <h1 ...</h1>, <div "content" ...</div>
        ctx.settings.RadioButton4 = true;
        site.page("/demo/100.htm", articlePage(gbk(u8"第一篇"), gbk(u8"正文一")));
        site.page("/demo/200.htm", articlePage("Two", "page one", "<a href=\"200_2.htm\">2</a>"));
        site.page("/demo/200_2.htm", articlePage("Two", "page two", "<a href=\"200_3.htm\">3</a>"));
        site.page("/demo/200_3.htm", articlePage("Two", "page three"));
        site.fail("/demo/300.htm", 500);  // only the browser gets it
        collectionBrowser.pages[url("300.htm")] = articlePage("Three", "scripted body");
        site.fail("/demo/301.htm", 500);
        collectionBrowser.pages[url("301.htm")] = articlePage("Three-one", "another scripted body");
        // 400 has no h1 and no content div, so neither the HTTP fetch nor the collection browser
        // yields an article from it.
        site.page("/demo/400.htm", "<html><body><p>nothing to cut</p></body></html>");
        collectionBrowser.pages[url("400.htm")] = "<p>nothing to cut</p>";
    }
    std::string url(const std::string& name) const { return site.url("/demo/" + name); }
    // Every line, the last one included, ends with CRLF in RichEdit1.
    void setLinks(const Lines& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\r\n";
        ctx.window.RichEdit1 = text;
    }
    // A missing file reads as "<missing>", so a comparison with expected text fails visibly
    // instead of matching an empty string.
    std::string file(const std::string& name) const { return files::read(outFolder() + name).value_or("<missing>"); }
    Lines fetched() const { return site.targets(); }
    bool fetched(const std::string& name) const {
        const auto all = site.targets();
        return std::find(all.begin(), all.end(), "/demo/" + name) != all.end();
    }
    // Keeps only the report requests and decodes their URLs, so the query can be compared as plain
    // text.
    Lines reports() const {
        Lines found;
        for (const auto& target : site.targets())
            if (target.starts_with("/dudadavod/getadd/vkput.asp")) found.push_back(httplib::detail::decode_url(target, false));
        return found;
    }
    // Counts every entry in the source-copy folder under the output folder; it throws if that
    // folder does not exist.
    int sourceCopies() const {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(files::fsName(outFolder() + gbk(u8"源文件/")))) {
            (void)entry;
            ++n;
        }
        return n;
    }
    // The collection browser completes the page it was sent to; the step timer then fires.
    void completeAndStep() {
        WebBrowser2DocumentComplete(ctx, collectionBrowser.currentLocation);
        // The completion itself must arm Timer1. An ASSERT here returns only from this helper, and
        // the calling test then goes on.
        ASSERT_TRUE(ctx.window.Timer1.enabled.get());
        Timer1Timer(ctx);
    }
};

const std::string kImportHeader = gbk(u8"澄岳文编软件导入文件列表");

TEST(CollectionRun, AnEmptyLinkListIsRefused) {
    RunApp app;
    app.ctx.window.RichEdit1 = "";
    Button40Click(app.ctx);
    EXPECT_EQ(app.pumpingHost.messages, Lines{gbk(u8"请先获取链接再进行采集")});
    EXPECT_FALSE(app.ctx.window.Panel3Visible.get());
    EXPECT_TRUE(app.ctx.window.Button40Enabled.get());
    EXPECT_FALSE(files::exists(app.outFolder()));
}

// Five lines (two empty, one of spaces), yet only the two real addresses are fetched, and the
// blank lines raise no error.
TEST(CollectionRun, CollectsEveryArticleOverHttpSkippingBlankLines) {
    RunApp app;
    app.setLinks({"", app.url("100.htm"), "  ", app.url("200.htm"), ""});
    Lines shown, panel;
    app.ctx.window.Label12.observe([&](const std::string& text) { shown.push_back(text); });
    app.ctx.window.Panel3Visible.observe([&](bool on) { panel.push_back(on ? "shown" : "hidden"); });
    Button40Click(app.ctx);

    // "4" here is not the article count. As ShowsTheAmountOfLinks shows, it is the line count
    // minus one: five lines give 4.
    EXPECT_EQ(app.ctx.window.Label9.get(), gbk(u8"采集的数据量：4条，正在处理，请耐心等待下..."));
    EXPECT_EQ(shown, (Lines{"2:" + app.url("100.htm"), "4:" + app.url("200.htm"), "3:" + app.url("200_2.htm"),
                            "3:" + app.url("200_3.htm")}));
    // Fetches happen in list order and follow each article's pages before the next link, because
    // concurrency is 1.
    EXPECT_EQ(app.fetched(), (Lines{"/demo/100.htm", "/demo/200.htm", "/demo/200_2.htm", "/demo/200_3.htm"}));
    // The progress panel is shown once and hidden once over the whole run.
    EXPECT_EQ(panel, (Lines{"shown", "hidden"}));
    EXPECT_TRUE(app.ctx.window.Button40Enabled.get());
    EXPECT_EQ(app.ctx.runStage, RunStage::Idle);

    EXPECT_NE(app.file("100.htm").find(gbk(u8"正文一")), std::string::npos);
    const std::string multi = app.file("200.htm");
    EXPECT_NE(multi.find("page one"), std::string::npos);
    EXPECT_NE(multi.find("page two"), std::string::npos);
    EXPECT_NE(multi.find("page three"), std::string::npos);
    // 1 on the first page, which the writer moves to 2 to find "200_2.htm", then one more per followed page.
    EXPECT_EQ(app.ctx.article.pageCounter, 4);
    // One source copy per fetched page: 100, 200, 200_2 and 200_3.
    EXPECT_EQ(app.sourceCopies(), 4);
    // The link list is saved exactly as typed, blank and space-only lines included.
    EXPECT_EQ(app.file(gbk(u8"链接列表.txt")), "\r\n" + app.url("100.htm") + "\r\n  \r\n" + app.url("200.htm") + "\r\n\r\n");
    const std::string importList = app.outFolder() + gbk(u8"导入文件列表.txt");
    EXPECT_EQ(files::read(importList).value_or(""),
              kImportHeader + "\r\n" + app.outFolder() + "100.htm\r\n" + app.outFolder() + "200.htm\r\n");
    // Edit9 is pointed at the freshly written import list.
    EXPECT_EQ(app.ctx.settings.Edit9.get(), importList);

    // Nothing to retry: the collection browser is never used and no report is sent.
    EXPECT_EQ(app.ctx.window.RichEdit3.get(), "");
    EXPECT_TRUE(app.collectionBrowser.navigations.empty());
    EXPECT_TRUE(app.reports().empty());
}

TEST(CollectionRun, ShowsTheAmountOfLinks) {
    struct Case { int lines; int shown; };
    // The shown amount is the line count minus one, but never below one. For example, 1 gives 1, 2
    // gives 1, and 10 gives 9.
    const Case cases[] = {{1, 1}, {2, 1}, {10, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        RunApp app;
        Lines links(size_t(c.lines), app.url("100.htm"));
        app.setLinks(links);
        std::string first;
        // Only the first text is kept, because Label9 is set again later in the run.
        app.ctx.window.Label9.observe([&](const std::string& text) { if (first.empty()) first = text; });
        Button40Click(app.ctx);
        EXPECT_EQ(first, gbk(u8"采集的数据量：") + std::to_string(c.shown) + gbk(u8"条，正在处理，请耐心等待下..."));
    }
}

TEST(CollectionRun, TheRetryPassCollectsWhatTheFetchCouldNotAndReports) {
    RunApp app;
    app.ctx.window.Edit41 = "u@a.com";
    app.ctx.settings.Edit1 = app.url("list.htm");
    app.setLinks({app.url("100.htm"), app.url("300.htm"), app.url("400.htm")});
    Button40Click(app.ctx);

    // The HTTP run is over; the retry pass waits for the first page to complete.
    EXPECT_EQ(app.ctx.window.RichEdit3.get(), app.url("300.htm") + "\r\n" + app.url("400.htm"));
    EXPECT_EQ(app.ctx.runStage, RunStage::Retrying);
    EXPECT_FALSE(app.ctx.window.Button40Enabled.get());
    EXPECT_TRUE(app.ctx.window.Panel3Visible.get());
    // The retry amount follows the same rule: two retry lines show as 1.
    EXPECT_EQ(app.ctx.window.Label9.get(), gbk(u8"二次处理的数据量：1条，正在处理，请耐心等待下..."));
    EXPECT_EQ(app.ctx.window.Label12.get(), "1:" + app.url("300.htm"));
    EXPECT_EQ(app.collectionBrowser.navigations, Lines{app.url("300.htm")});
    // The step timer waits for the page to complete, while retryPageTimer guards against a page
    // that never completes.
    EXPECT_FALSE(app.ctx.window.Timer1.enabled.get());
    EXPECT_TRUE(app.ctx.window.retryPageTimer.enabled.get());
    EXPECT_EQ(app.ctx.window.Timer1.interval.get(), 2000);
    // Only the 500 was logged at the HTTP stage. A page fetched without an article adds no log
    // line there.
    ASSERT_EQ(app.pumpingHost.logLines.size(), 1u);  // why 300 failed
    EXPECT_NE(app.pumpingHost.logLines[0].find(app.url("300.htm")), std::string::npos);
    EXPECT_NE(app.pumpingHost.logLines[0].find("500"), std::string::npos);

    Button40Click(app.ctx);  // a second press while the run is active changes nothing
    EXPECT_EQ(app.collectionBrowser.navigations.size(), 1u);

    app.completeAndStep();
    EXPECT_NE(app.file("300.htm").find("scripted body"), std::string::npos);
    EXPECT_EQ(app.collectionBrowser.navigations.back(), app.url("400.htm"));
    EXPECT_EQ(app.ctx.window.Label12.get(), "1:" + app.url("400.htm"));

    app.completeAndStep();  // no article on 400 in the browser either
    // The failure is logged only in the browser stage, with its own prefix followed by the
    // address.
    EXPECT_EQ(app.pumpingHost.logLines.back(), gbk(u8"获取内容失败5：") + app.url("400.htm"));
    // When the retry list is used up, the browser is sent to about:blank, the panel closes and the
    // run returns to Idle.
    EXPECT_EQ(app.collectionBrowser.navigations.back(), "about:blank");
    EXPECT_FALSE(app.ctx.window.Panel3Visible.get());
    EXPECT_TRUE(app.ctx.window.Button40Enabled.get());
    EXPECT_EQ(app.ctx.runStage, RunStage::Idle);
    EXPECT_FALSE(app.ctx.window.retryPageTimer.enabled.get());
    // One report per run. It carries Edit1 as webbz, the manual rule's markers, Edit41 as use,
    // and, as webadd, the first address collected.
    EXPECT_EQ(app.reports(),
              Lines{"/dudadavod/getadd/vkput.asp?webbz=" + app.url("list.htm") +
                    "&iszn=0&bt1=<h1&bt2=</h1>&bt3=&bt4=&nl1=<div&nl2=</div>&nl3=content&nl4=&use=u@a.com"
                    "&nos=1&noi=1&nol=0&shw=0&webadd=" + app.url("100.htm")});

    // The blank page's completion starts no step; it is put in design mode.
    WebBrowser2DocumentComplete(app.ctx, "about:blank");
    // Completing the blank page arms no step; it only switches design mode on.
    EXPECT_FALSE(app.ctx.window.Timer1.enabled.get());
    EXPECT_EQ(app.collectionBrowser.designModes, std::vector<bool>{true});

    EXPECT_EQ(app.file(gbk(u8"导入文件列表.txt")),
              kImportHeader + "\r\n" + app.outFolder() + "100.htm\r\n" + app.outFolder() + "300.htm\r\n");
    // 400 appears twice for a single run. The two-run test below finds four entries, so this file
    // is appended to and never rebuilt.
    EXPECT_EQ(app.file(gbk(u8"不能成功导入的文件.txt")), app.url("400.htm") + "\r\n" + app.url("400.htm") + "\r\n");
}

TEST(CollectionRun, TheStopBoxEndsTheHttpRunAndTheRetryPassStillRuns) {
    RunApp app;
    app.setLinks({app.url("300.htm"), app.url("200.htm"), app.url("100.htm")});
    // The hook runs while the host pumps during fetches. It ticks the stop box as soon as the
    // second page of article 200 is current.
    app.pumpingHost.onPump = [&] {
        if (app.ctx.article.currentAddress == app.url("200_2.htm")) app.ctx.window.CheckBox2 = true;
    };
    Button40Click(app.ctx);

    EXPECT_FALSE(app.fetched("200_3.htm"));  // the article's page loop ended
    EXPECT_FALSE(app.fetched("100.htm"));    // and no further link was fetched
    const std::string multi = app.file("200.htm");
    EXPECT_NE(multi.find("page two"), std::string::npos);
    EXPECT_EQ(multi.find("page three"), std::string::npos);

    EXPECT_EQ(app.ctx.runStage, RunStage::Retrying);
    // The HTTP run clears the stop box before the retry pass, so that pass still starts with 300.
    EXPECT_FALSE(app.ctx.window.CheckBox2.get());
    EXPECT_EQ(app.collectionBrowser.navigations, Lines{app.url("300.htm")});
}

TEST(CollectionRun, TheStopBoxEndsTheRetryPassAtTheNextLinkAndTheReportIsSent) {
    RunApp app;
    app.setLinks({app.url("300.htm"), app.url("301.htm")});
    app.pumpingHost.onPump = {};
    Button40Click(app.ctx);
    ASSERT_EQ(app.ctx.runStage, RunStage::Retrying);

    WebBrowser2DocumentComplete(app.ctx, app.url("300.htm"));
    // The stop box is ticked between completion and step, so the step sees it.
    app.ctx.window.CheckBox2 = true;
    Timer1Timer(app.ctx);

    EXPECT_FALSE(files::exists(app.outFolder() + "300.htm"));  // the writer does nothing once stopped
    EXPECT_EQ(app.collectionBrowser.navigations, (Lines{app.url("300.htm"), "about:blank"}));
    EXPECT_FALSE(app.ctx.window.Panel3Visible.get());
    EXPECT_EQ(app.ctx.runStage, RunStage::Idle);
    // Stopping still ends the pass the normal way, report included.
    EXPECT_EQ(app.reports().size(), 1u);
}

TEST(CollectionRun, APageThatNeverShowsCountsAsFailedAndThePassMovesOn) {
    struct Case {
        const char* name;
        std::function<void(RunApp&)> fail;
        std::string logHead;
    };
    const Case cases[] = {
        {"not completed in time", [](RunApp& app) { retryPageTimerTimer(app.ctx); }, gbk(u8"页面加载超时：")},
        {"the browser's error page", [](RunApp& app) { WebBrowser2DocumentComplete(app.ctx, app.url("300.htm"), false); },
         gbk(u8"页面加载失败：")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunApp app;
        app.setLinks({app.url("300.htm"), app.url("301.htm")});
        Button40Click(app.ctx);
        // A retry page gets 60 seconds to complete.
        EXPECT_EQ(app.ctx.window.retryPageTimer.interval.get(), 60'000);
        ASSERT_TRUE(app.ctx.window.retryPageTimer.enabled.get());

        c.fail(app);
        EXPECT_EQ(app.pumpingHost.logLines.back(), c.logHead + app.url("300.htm"));
        // The failed page goes on the failed-file list, and the pass moves to the next link
        // without a step.
        EXPECT_EQ(app.file(gbk(u8"不能成功导入的文件.txt")), app.url("300.htm") + "\r\n");
        EXPECT_EQ(app.collectionBrowser.navigations.back(), app.url("301.htm"));
        EXPECT_FALSE(app.ctx.window.Timer1.enabled.get());
        EXPECT_TRUE(app.ctx.window.retryPageTimer.enabled.get());  // armed again for 301

        app.completeAndStep();
        EXPECT_FALSE(files::exists(app.outFolder() + "300.htm"));
        EXPECT_NE(app.file("301.htm").find("another scripted body"), std::string::npos);
        EXPECT_EQ(app.ctx.runStage, RunStage::Idle);
        EXPECT_FALSE(app.ctx.window.retryPageTimer.enabled.get());

        // Late events after the run change nothing.
        retryPageTimerTimer(app.ctx);
        WebBrowser2DocumentComplete(app.ctx, app.url("301.htm"), false);
        WebBrowser2DocumentComplete(app.ctx, app.url("301.htm"));
        Timer1Timer(app.ctx);
        EXPECT_EQ(app.collectionBrowser.navigations.back(), "about:blank");
        EXPECT_EQ(app.reports().size(), 1u);
    }
}

TEST(CollectionRun, TheRetryPassWritesAnArticleWhenItEndsWhateverEndsIt) {
    struct Case {
        const char* what;
        std::function<void(RunApp&)> secondPage;
        std::vector<const char*> want, notWant;
    };
    const Case cases[] = {
        {"its last page", [](RunApp& app) { app.completeAndStep(); }, {"browser one", "browser two"}, {}},
        {"its next page never shows", [](RunApp& app) { retryPageTimerTimer(app.ctx); }, {"browser one"}, {"browser two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunApp app;
        app.site.fail("/demo/500.htm", 500);
        // A browser-only article over two pages; the link to 500_2.htm makes the writer follow on.
        app.collectionBrowser.pages[app.url("500.htm")] = articlePage("Five", "browser one", "<a href=\"500_2.htm\">2</a>");
        app.collectionBrowser.pages[app.url("500_2.htm")] = articlePage("Five", "browser two");
        app.setLinks({app.url("500.htm")});
        Button40Click(app.ctx);
        app.completeAndStep();
        ASSERT_EQ(app.collectionBrowser.navigations.back(), app.url("500_2.htm"));
        // Nothing is written between pages; the article file appears only when the article ends.
        EXPECT_FALSE(files::exists(app.outFolder() + "500.htm"));  // the article goes on

        c.secondPage(app);
        EXPECT_EQ(app.ctx.runStage, RunStage::Idle);
        const std::string article = app.file("500.htm");
        for (const char* text : c.want) EXPECT_NE(article.find(text), std::string::npos) << text;
        // A timeout on page two still writes what page one gave.
        for (const char* text : c.notWant) EXPECT_EQ(article.find(text), std::string::npos) << text;
    }
}

TEST(CollectionRun, ARunRemovesTheTemporariesAnInterruptedRunLeft) {
    RunApp app;
    const std::string out = app.outFolder(), sources = out + gbk(u8"源文件/");
    // Stale names end in ".~wr" followed by exactly six letters or digits, in the output folder or
    // the source folder. For example, "Ab12Cd" is removed.
    const std::vector<std::string> stale = {out + "100.htm.~wrAb12Cd", out + gbk(u8"新闻.htm.~wr000000"),
                                            sources + "100~1.htm.~wrZzZzZz"};
    // Kept because the suffix is missing, has five or seven characters, contains a hyphen, or is
    // followed by more text; b~1.htm has no suffix at all.
    const std::vector<std::string> kept = {out + "notes.~wr", out + "a.~wrABCDE", out + "a.~wrABCDEFG",
                                           out + "a.~wrABC-EF", out + "a.htm.~wrABCDEF.txt", sources + "b~1.htm"};
    for (const auto& path : stale) files::writeWhole(path, "half a page");
    for (const auto& path : kept) files::writeWhole(path, "someone's file");
    // A directory with a stale-looking name is left alone, because only files are removed.
    files::makeDirs(out + "folder.~wrABCDEF");
    app.setLinks({app.url("100.htm")});
    Button40Click(app.ctx);
    for (const auto& path : stale) EXPECT_FALSE(files::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(files::isFile(path)) << path;
    EXPECT_TRUE(files::isDir(out + "folder.~wrABCDEF"));
    EXPECT_TRUE(files::isFile(out + "100.htm"));
}

TEST(CollectionRun, ArticleWriterErrorsPutTheAddressOnTheRetryListAndTheRunGoesOn) {
    RunApp app;
    // Without model.htm the article writer fails on every article.
    files::remove(app.ctx.folders.appFolder + "inifile/model.htm");
    app.setLinks({app.url("100.htm"), app.url("300.htm")});
    Button40Click(app.ctx);

    EXPECT_TRUE(app.fetched("100.htm"));
    // 100 was fetched, but the writer's failure put it on the retry list ahead of 300.
    EXPECT_EQ(app.ctx.window.RichEdit3.get(), app.url("100.htm") + "\r\n" + app.url("300.htm"));
    ASSERT_GE(app.pumpingHost.logLines.size(), 1u);
    EXPECT_NE(app.pumpingHost.logLines[0].find("model.htm"), std::string::npos);

    app.completeAndStep();  // 100 in the browser: the writer fails again; the pass goes on
    EXPECT_EQ(app.collectionBrowser.navigations.back(), app.url("300.htm"));
    app.completeAndStep();
    EXPECT_EQ(app.ctx.runStage, RunStage::Idle);
    // Four lines in all: 100's writer failure and 300's status 500 at the fetch stage, then the
    // writer failure on 100 and one line from 300 in the browser.
    EXPECT_EQ(app.pumpingHost.logLines.size(), 4u);  // the two fetch-stage failures and the two browser ones
}

TEST(CollectionRun, AnUnwritableOutputFolderIsReported) {
    RunApp app;
    files::writeWhole(app.dir.path() + "plain-file", "x");
    // A path below a plain file cannot be created as a folder.
    app.ctx.settings.Edit3 = app.dir.path() + "plain-file/out";
    app.setLinks({app.url("100.htm")});
    Button40Click(app.ctx);
    ASSERT_EQ(app.pumpingHost.messages.size(), 1u);
    EXPECT_NE(app.pumpingHost.messages[0].find(gbk(u8"无法写入文件")), std::string::npos);
    // The folder check comes before any fetch: one message, nothing requested, and the run never
    // leaves Idle.
    EXPECT_TRUE(app.site.targets().empty());
    EXPECT_FALSE(app.ctx.window.Panel3Visible.get());
    EXPECT_TRUE(app.ctx.window.Button40Enabled.get());
    EXPECT_EQ(app.ctx.runStage, RunStage::Idle);
}

TEST(CollectionRun, ASecondRunRebuildsTheImportListAndKeepsEarlierFiles) {
    RunApp app;
    files::writeWhole(app.outFolder() + "earlier.htm", "kept");
    app.setLinks({app.url("100.htm"), app.url("400.htm")});
    for (int run = 0; run < 2; ++run) {
        Button40Click(app.ctx);
        app.completeAndStep();  // 400 fails in the browser too
        ASSERT_EQ(app.ctx.runStage, RunStage::Idle);
    }
    EXPECT_EQ(app.file("earlier.htm"), "kept");
    // The import list is rebuilt on each run: one header, and 100 listed once after two runs.
    EXPECT_EQ(app.file(gbk(u8"导入文件列表.txt")), kImportHeader + "\r\n" + app.outFolder() + "100.htm\r\n");
    const std::string failed = app.url("400.htm") + "\r\n";
    // Two lines for 400 per run over two runs; this file keeps growing.
    EXPECT_EQ(app.file(gbk(u8"不能成功导入的文件.txt")), failed + failed + failed + failed);
    EXPECT_EQ(app.reports().size(), 2u);
}

TEST(CollectionRun, StepIntervalFromTheLoopTime) {
    struct Case { const char* loopTime; int interval; };
    // Edit4 is seconds and the interval is milliseconds, truncated: "1.2345" gives 1234. Text that
    // is not a number, zero, negative or empty gives 1000.
    const Case cases[] = {{"2", 2000}, {"0.5", 500}, {"1.2345", 1234}, {"abc", 1000}, {"0", 1000}, {"-3", 1000}, {"", 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loopTime);
        RunApp app;
        app.ctx.settings.Edit4 = c.loopTime;
        app.ctx.window.RichEdit3 = "";
        // Button3Click starts the retry pass directly. With RichEdit3 empty, it sets the interval
        // and then ends.
        Button3Click(app.ctx);  // nothing to retry: it stops after preparing
        EXPECT_EQ(app.ctx.window.Timer1.interval.get(), c.interval);
        EXPECT_EQ(app.ctx.runStage, RunStage::Idle);
        EXPECT_FALSE(app.ctx.window.Panel3Visible.get());
    }
}

TEST(CollectionRun, TheOutputFolderDefaultsToTheDataFolderBesideTheProgram) {
    RunApp app;
    app.ctx.settings.Edit3 = "";
    app.setLinks({app.url("100.htm")});
    Button40Click(app.ctx);
    // With Edit3 empty, the folder under the program folder is used and written back into Edit3.
    const std::string folder = app.ctx.folders.appFolder + gbk(u8"采集数据/");
    EXPECT_EQ(app.ctx.settings.Edit3.get(), folder);
    EXPECT_TRUE(files::isFile(folder + "100.htm"));
    EXPECT_TRUE(files::isDir(folder + gbk(u8"源文件/")));
}

}  // namespace

namespace {

// The whole way on the demo site of chengyue-server: harvest the list page's links, run,
// let the retry pass collect the article only a browser sees, and find the report in
// the server's report log.
TEST(CollectionRunOnTheDemoSite, CollectsTheNewsSectionAndReports) {
    namespace fs = std::filesystem;
    RunApp app;
    const std::string data = app.dir.path() + "server-data";
    // The server works on a copy of its data, so its writes, the report log among them, never
    // touch the source tree.
    fs::copy(fs::path(CHENGYUE_SOURCE_DIR) / "server" / "data", data, fs::copy_options::recursive);
    loopback::ServerProcess server(data);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The environment variable points the program's service requests at this local server for the
    // test's lifetime.
    ScopedEnv serviceHost("CHENGYUE_SERVER", host.c_str());
    const std::string news = "http://" + host + "/demo/news/";
    const auto article = [&](int n) { return news + "2024/03/" + std::to_string(n) + ".html"; };

    // The list page's links as the browser reports them: navigation, scripts, the
    // articles (one of them missing on the server), the side list repeating some.
    app.ctx.settings.Edit1 = news + "list.html";
    app.harvestBrowser.navigate(news + "list.html");
    Lines& links = app.harvestBrowser.pageLinks;
    // Navigation, script and fragment links that must not survive the harvest.
    links = {"http://" + host + "/demo/index.html", "javascript:void(0)", news + "list.html#local"};
    for (int n = 1001; n <= 1026; ++n) {
        links.push_back(article(n));
        // 1099 is an article address the server does not have.
        if (n == 1014) links.push_back(article(1099));
    }
    links.push_back(bytes::gbk(u8"javascript:alert('没有更多了')"));
    // The side list repeats the first six articles.
    for (int n = 1001; n <= 1006; ++n) links.push_back(article(n));
    app.ctx.settings.Edit18 = "/2024/03/";
    getweblinks(app.ctx);
    // 27 = the 26 articles plus 1099. Links without "/2024/03/" and the repeated ones are dropped.
    ASSERT_EQ(ListLines(app.ctx.window.RichEdit1).count(), 27);

    // What the browser shows of the article whose body a script writes.
    std::string scripted = files::readOrThrow(data + "/demo/news/2024/03/1018.html");
    const std::string emptyBody = "id=\"artibody\"></div>";
    const std::string scriptedText = gbk(u8"元宵佳节，清河古镇张灯结彩");
    // The served page has an empty body div; the browser's copy gets text in it, so only the retry
    // pass can collect 1018.
    scripted.replace(scripted.find(emptyBody), emptyBody.size(), "id=\"artibody\"><p>" + scriptedText + "</p></div>");
    app.collectionBrowser.pages[article(1018)] = scripted;

    app.ctx.window.Edit41 = "demo@a.com";
    Button40Click(app.ctx);
    // 1099 fails to fetch and 1018 has no body over HTTP, so both go to the retry pass.
    EXPECT_EQ(app.ctx.window.RichEdit3.get(), article(1099) + "\r\n" + article(1018));
    while (app.ctx.runStage == RunStage::Retrying) app.completeAndStep();

    for (int n = 1001; n <= 1026; ++n) EXPECT_TRUE(files::isFile(app.outFolder() + std::to_string(n) + ".htm")) << n;
    // The missing article is never written, even after the retry pass.
    EXPECT_FALSE(files::exists(app.outFolder() + "1099.htm"));
    EXPECT_NE(app.file("1018.htm").find(scriptedText), std::string::npos);
    EXPECT_NE(app.file("1003.htm").find(gbk(u8"夜间线路N2路维持原走向不变")), std::string::npos);      // page _2
    EXPECT_NE(app.file("1008.htm").find(gbk(u8"今年我市将以湿地公园和城北山体为重点")), std::string::npos);  // by "下一页"
    const auto importList = bytes::splitLines(app.file(gbk(u8"导入文件列表.txt")));
    // 27 = the header plus the 26 articles.
    ASSERT_EQ(importList.size(), 27u);
    EXPECT_EQ(importList[0], kImportHeader);

    const auto reports = bytes::splitLines(files::read(server.state().string() + "/reports.log").value_or(""));
    ASSERT_EQ(reports.size(), 1u);
    // Compared from the first tab on, so the line's leading field is not checked. The report
    // carries the same fields as the request, separated by tabs.
    EXPECT_EQ(reports[0].substr(reports[0].find('\t')),
              "\twebbz=" + news + "list.html\tiszn=0\tbt1=<h1\tbt2=</h1>\tbt3=\tbt4=\tnl1=<div\tnl2=</div>\tnl3=content"
              "\tnl4=\tuse=demo@a.com\tnos=1\tnoi=1\tnol=0\tshw=0\twebadd=" + article(1001));
}

}  // namespace
