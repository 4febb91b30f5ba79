// The HTTP run with pages fetched ahead, bounded fetches at the run level, and taking up an
// interrupted run: each must leave exactly what the plain run one page at a time leaves.
#include "collect/collectionrun.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/listtext.h"
#include "collect/harvest.h"
#include "collect/runjournal.h"
#include "net/concurrentfetcher.h"
#include "online/softwareupdate.h"

#include "../server/loopback.h"
#include "articlesite.h"
#include "testapp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace {

using bytes::gbk;
using Lines = std::vector<std::string>;
using Folder = std::map<std::string, std::string>;  // relative path -> bytes

// Everything in a folder, so two runs' folders can be compared whole.
Folder contentsOf(const std::string& gbkFolder) {
    namespace fs = std::filesystem;
    Folder found;
    const fs::path root = files::fsName(gbkFolder);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) found[fs::relative(entry.path(), root).string()] = files::readOrThrow(files::fromFsName(entry.path().string()));
    return found;
}


// A site of 40 links with everything that can happen to a page: articles of one to three
// pages (one found by the "下一页" link text, one whose pages name each other), missing
// pages, empty replies, pages without a body, a missing next page; answers come after
// waits that differ per page, so pages fetched ahead arrive out of order.
struct MixedSite {
    ArticleSite site{[](const std::string& path) { return std::chrono::milliseconds(std::hash<std::string>{}(path) % 4 * 7); }};
    Lines links;

    MixedSite() {
        using K = ArticleSite::Kind;
        for (int i = 1; i <= 40; ++i) {
            const std::string n = std::to_string(i);
            const std::string path = "/s/" + n + ".htm";
            const std::string title = gbk(u8"第") + n + gbk(u8"篇");
            const std::string body = gbk(u8"正文") + n + std::string(200, 'x');
            if (i % 6 == 1) site.page(path, K::Missing);
            else if (i % 8 == 3) site.page(path, K::Empty);
            else if (i % 9 == 4) site.page(path, K::NoBody, title);
            else if (i == 26) site.page(path, K::Article, title, body, n + "_2.htm");  // whose next page is missing
            else if (i == 17) {
                site.page(path, K::Article, title, body, n + "_2.htm");
                site.page("/s/" + n + "_2.htm", K::Article, title, body + "b", n + ".htm");  // and back
            } else if (i == 23) {
                site.page(path, K::Article, title, body, "more-" + n + ".htm");  // only the link text finds it
                site.page("/s/more-" + n + ".htm", K::Article, title, body + "more");
            } else if (i % 5 == 0 || i % 7 == 0) {
                site.page(path, K::Article, title, body, n + "_2.htm");
                const bool three = i % 7 == 0;
                site.page("/s/" + n + "_2.htm", K::Article, title, body + "2", three ? n + "_3.htm" : "");
                if (three) site.page("/s/" + n + "_3.htm", K::Article, title, body + "3");
            } else if (i == 29) {
                site.page(path, K::Article, title, body, n + "_2.htm");
                site.page("/s/" + n + "_2.htm", K::NoBody, title);  // a later page without an article
            } else site.page(path, K::Article, title, body);
            links.push_back(site.url(path));
            if (i == 10) links.push_back("  ");           // a blank line
            if (i == 30) links.push_back(site.url(path));  // the same link twice
        }
    }
    std::string listText() const {
        std::string text;
        for (const auto& line : links) text += line + "\r\n";
        return text;
    }
};

struct RunApp : TestApp {
    PumpingHost pumpingHost;
    explicit RunApp(const std::string& outFolder) {
        ctx.host = &pumpingHost;
        ctx.settings.RadioButton3 = false;  // the manual rule: <h1 ...</h1>, <div "content" ...</div>
        ctx.settings.RadioButton4 = true;
        ctx.settings.Edit3 = outFolder;
    }
};

struct RunOutcome {
    Folder folder;
    std::string retryList;
    Lines log;
};

RunOutcome runWith(const MixedSite& site, const std::string& outFolder, int concurrency) {
    RunApp app(outFolder);
    app.ctx.settings.concurrency = concurrency;
    app.ctx.window.RichEdit1 = site.listText();
    Button40Click(app.ctx);
    return {contentsOf(outFolder), app.ctx.window.RichEdit3.get(), app.pumpingHost.logLines};
}

TEST(ConcurrentRun, WritesExactlyWhatTheRunOnePageAtATimeWrites) {
    MixedSite site;
    ScratchFolder dir;
    const std::string out = dir.path() + "out/";
    // The same output folder each time: the import list names it.
    const RunOutcome one = runWith(site, out, 1);
    std::filesystem::remove_all(files::fsName(out));
    const int requestsOfOne = site.site.requests();
    const RunOutcome sixteen = runWith(site, out, 16);

    EXPECT_EQ(sixteen.folder, one.folder);
    EXPECT_EQ(sixteen.retryList, one.retryList);
    EXPECT_EQ(sixteen.log, one.log);
    // The site's every trouble was met: the comparison covers them.
    const std::string failed = one.folder.at(files::fsName(outputlayout::failedListName()));
    EXPECT_NE(failed.find(site.site.url("/s/4.htm")), std::string::npos);  // no body
    EXPECT_NE(one.retryList.find(site.site.url("/s/1.htm")), std::string::npos);    // missing
    EXPECT_NE(one.retryList.find(site.site.url("/s/3.htm")), std::string::npos);    // empty reply
    EXPECT_NE(one.retryList.find(site.site.url("/s/26_2.htm")), std::string::npos); // missing next page
    ASSERT_TRUE(one.folder.contains("23.htm") && one.folder.contains("14.htm"));
    EXPECT_NE(one.folder.at("23.htm").find("more"), std::string::npos);  // found by the link text
    EXPECT_NE(one.folder.at("14.htm").find(gbk(u8"正文14") + std::string(200, 'x') + "3"), std::string::npos);
    EXPECT_GT(site.site.mostAtOnce(), 4);  // the pages really were fetched at once
    EXPECT_LE(site.site.requests() - requestsOfOne, requestsOfOne * 3 / 2);  // and few were fetched in vain
}

TEST(ConcurrentRun, KeepsToItsLimitsInFlightAndPerHost) {
    ArticleSite site([](const std::string&) { return std::chrono::milliseconds(30); });
    for (int i = 0; i < 24; ++i) site.page("/p" + std::to_string(i), ArticleSite::Kind::Article, "t", "body");
    HttpClient http;
    ConcurrentFetcher fetcher(http, 8, 3);
    std::vector<ConcurrentFetcher::Id> ids;
    for (int i = 0; i < 24; ++i) ids.push_back(fetcher.add(site.url("/p" + std::to_string(i)), std::uint64_t(i)));
    int mostInFlight = 0;
    const auto allFinished = [&] { return std::all_of(ids.begin(), ids.end(), [&](auto id) { return fetcher.finished(id); }); };
    for (int rounds = 0; rounds < 500 && !allFinished(); ++rounds) {
        fetcher.pump(std::chrono::milliseconds(50));
        mostInFlight = std::max(mostInFlight, fetcher.inFlight());
    }
    for (auto id : ids) EXPECT_NE(fetcher.take(id).find("body"), std::string::npos);
    // One host: its cap, not the 8 in flight.
    EXPECT_EQ(mostInFlight, 3);
    EXPECT_LE(site.mostAtOnce(), 3);
}

TEST(ConcurrentRun, AsksAHostNothingWhileItsRetryAfterLasts) {
    for (const int concurrency : {1, 4}) {
        SCOPED_TRACE(concurrency);
        loopback::HttplibServer server;
        using Clock = std::chrono::steady_clock;
        std::vector<Clock::time_point> asked;
        Clock::time_point busyAnswered;
        std::mutex lock;
        server.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> hold(lock);
                asked.push_back(Clock::now());
            }
            if (req.path != "/busy") std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (req.path == "/busy") {
                res.status = 503;
                res.set_header("Retry-After", "1");
                std::lock_guard<std::mutex> hold(lock);
                busyAnswered = Clock::now();
                return;
            }
            res.set_content("<h1>t</h1><div class=\"content\">body</div>", "text/html");
        });
        server.start();
        ScratchFolder dir;
        RunApp app(dir.path() + "out/");
        app.ctx.settings.concurrency = concurrency;
        std::string list = server.base() + "/busy\r\n";
        for (int i = 0; i < 8; ++i) list += server.base() + "/" + std::to_string(i) + ".htm\r\n";
        app.ctx.window.RichEdit1 = list;
        Button40Click(app.ctx);
        ASSERT_EQ(asked.size(), 9u);
        // Requests under way when the answer came cannot be called back; no new one starts.
        for (const auto& when : asked)
            EXPECT_FALSE(when > busyAnswered + std::chrono::milliseconds(100) &&
                         when < busyAnswered + std::chrono::milliseconds(950));
        EXPECT_GT(asked.back(), busyAnswered + std::chrono::milliseconds(950));
        EXPECT_EQ(app.ctx.window.RichEdit3.get(), server.base() + "/busy");
        EXPECT_TRUE(files::isFile(app.outFolder() + "7.htm"));
    }
}

// Replies that cost more than they are worth end with a clear log line, and the run goes on.
TEST(ConcurrentRun, ATooLargeOrTooSlowPageFailsAndTheRunGoesOn) {
    using loopback::RawServer;
    RawServer endless(loopback::endlessChunks());
    RawServer trickle(loopback::trickle(1000, 200));
    struct Case {
        const char* what;
        RawServer& server;
        std::function<void(HttpLimits&)> limit;
        const char* reason;
    };
    const Case cases[] = {
        {"endless chunks", endless, [](HttpLimits& l) { l.maxBody = 1 << 20; }, "The reply is larger than 1048576 bytes."},
        {"a byte now and then", trickle, [](HttpLimits& l) { l.floorBytes = 100; l.floorTime = std::chrono::milliseconds(1000); },
         "Read timed out: fewer than 100 bytes in 1 seconds."},
    };
    for (const auto& c : cases) {
        for (const int concurrency : {1, 8}) {
            SCOPED_TRACE(std::string(c.what) + ", concurrency " + std::to_string(concurrency));
            ScratchFolder dir;
            RunApp app(dir.path() + "out/");
            app.site.page("/good.htm", "<h1>Good</h1><div class=\"content\">good body</div>");
            c.limit(app.ctx.http.limits);
            app.ctx.settings.concurrency = concurrency;
            const std::string bad = c.server.base() + "/bad.htm";
            app.ctx.window.RichEdit1 = bad + "\r\n" + app.site.url("/good.htm") + "\r\n";
            Button40Click(app.ctx);
            ASSERT_FALSE(app.pumpingHost.logLines.empty());
            EXPECT_EQ(app.pumpingHost.logLines[0], gbk(u8"采集失败：") + bad + "  " + c.reason);
            EXPECT_EQ(app.ctx.window.RichEdit3.get(), bad);
            EXPECT_NE(files::read(app.outFolder() + "good.htm").value_or("").find("good body"), std::string::npos);
        }
    }
}

TEST(ConcurrentRun, TheStopBoxEndsTheTransferUnderWay) {
    using loopback::RawServer;
    // Headers, then nothing: only the stop box can end it before the (long) stall limit.
    RawServer silent([](const std::string&, int fd, RawServer& self) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
        self.pause(30'000);
    });
    for (const int concurrency : {1, 8}) {
        SCOPED_TRACE(concurrency);
        ScratchFolder dir;
        RunApp app(dir.path() + "out/");
        connectUpgradePanel(app.ctx);  // as the window has it: events are pumped during a transfer
        app.ctx.http.limits.stall = std::chrono::seconds(20);
        app.ctx.settings.concurrency = concurrency;
        const std::string hanging = silent.base() + "/hang.htm";
        app.site.page("/later.htm", "<h1>Later</h1><div class=\"content\">later</div>");
        app.ctx.window.RichEdit1 = hanging + "\r\n" + app.site.url("/later.htm") + "\r\n";
        int pumps = 0;
        app.pumpingHost.onPump = [&] {
            if (app.ctx.runStage == RunStage::Fetching && app.ctx.article.currentAddress == hanging && ++pumps == 3)
                app.ctx.window.CheckBox2 = true;
        };
        Button40Click(app.ctx);
        ASSERT_FALSE(app.pumpingHost.logLines.empty());
        EXPECT_EQ(app.pumpingHost.logLines[0], gbk(u8"采集失败：") + hanging + "  Transfer stopped.");
        EXPECT_FALSE(files::exists(app.outFolder() + "later.htm"));  // no further link
        EXPECT_EQ(app.ctx.runStage, RunStage::Retrying);              // the retry pass still comes
    }
}

// Takes up a run that `interrupt` cut short, and compares the result with a run that never was.
TEST(ConcurrentRun, ARunTakenUpAfterAnInterruptionEndsAsIfNeverInterrupted) {
    MixedSite site;
    ScratchFolder dir;
    const std::string out = dir.path() + "out/";
    const RunOutcome whole = runWith(site, out, 4);

    struct Case {
        const char* what;
        int articlesBefore;  // finished before the interruption
        int concurrency;
        // What a crash in the middle of the next article leaves behind.
        std::function<void(const std::string& out)> debris;
    };
    const Case cases[] = {
        {"before any article", 0, 1, {}},
        {"after a few, one page at a time", 5, 1, {}},
        {"after many, fetching ahead", 23, 8, {}},
        {"right after an article whose next page failed", 26, 1, {}},
        {"after the last", 41, 8, {}},
        {"in the middle of an article", 12, 4,
         [](const std::string& o) {
             files::writeWhole(o + "20.htm", "half an article");
             ListFiles lists;
             lists.append(o + outputlayout::importListName(), o + "20.htm", true);
             lists.append(o + outputlayout::failedListName(), "http://cut.short/", false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(files::fsName(out));
        {
            RunApp app(out);
            app.ctx.settings.concurrency = c.concurrency;
            app.ctx.window.RichEdit1 = site.listText();
            HttpRunOptions options;
            options.concurrency = c.concurrency;
            int finished = 0;
            options.articleFinished = [&](const FinishedArticle&, int) { ++finished; };
            options.stopAfterArticle = [&] { return finished >= c.articlesBefore; };
            const HttpRunResult run = runHttpStage(app.ctx, options);
            ASSERT_TRUE(run.started);
            EXPECT_EQ(run.completed, c.articlesBefore >= 41);  // 40 links, one of them twice
            if (c.debris) c.debris(out);
        }
        RunApp app(out);
        app.ctx.settings.concurrency = c.concurrency;
        app.ctx.window.RichEdit1 = site.listText();
        app.pumpingHost.yesNoAnswers = {true};
        Button40Click(app.ctx);
        EXPECT_EQ(app.pumpingHost.questions, Lines{gbk(u8"继续上次未完成的采集？")});
        EXPECT_EQ(contentsOf(out), whole.folder);
        EXPECT_EQ(app.ctx.window.RichEdit3.get(), whole.retryList);
    }
}

TEST(ConcurrentRun, TheWindowAsksBeforeTakingUpARunAndStartsAnewWhenTold) {
    MixedSite site;
    ScratchFolder dir;
    const std::string out = dir.path() + "out/";
    {
        RunApp app(out);
        app.ctx.window.RichEdit1 = site.listText();
        HttpRunOptions options;
        options.stopAfterArticle = [&] { return app.ctx.article.linkIndex >= 8; };
        runHttpStage(app.ctx, options);
    }
    struct Case { const char* what; std::function<void(RunApp&)> change; bool asked; };
    const Case cases[] = {
        {"another list", [](RunApp& a) { a.ctx.window.RichEdit1 = a.ctx.window.RichEdit1.get() + "http://x/y.htm\r\n"; }, false},
        {"another folder", [&](RunApp& a) { a.ctx.settings.Edit3 = dir.path() + "other/"; }, false},
        {"the same list and folder", [](RunApp&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunApp app(out);
        app.ctx.window.RichEdit1 = site.listText();
        c.change(app);
        EXPECT_EQ(canResume(app.ctx), c.asked);
    }
    // "No": the run starts over and the import list from its header line.
    RunApp app(out);
    app.ctx.window.RichEdit1 = site.listText();
    app.pumpingHost.yesNoAnswers = {false};
    const int before = site.site.requests();
    Button40Click(app.ctx);
    EXPECT_EQ(app.pumpingHost.questions.size(), 1u);
    EXPECT_GE(site.site.requests() - before, 40);
    EXPECT_FALSE(files::exists(runjournal::pathIn(out)));  // a run that got through leaves no journal
    EXPECT_FALSE(canResume(app.ctx));
}

TEST(HarvestOverHttp, FindsTheLinksABrowserWouldList) {
    const std::string page =
        "<html><head><title><a href=\"t.htm\">no</a></title><script>var s='<a href=\"s.htm\">';</script></head><body>"
        "<!-- <a href=\"c.htm\">commented</a> -->"
        "<a href=\"2024/1.html\">one</a><A HREF='../up/2.html'>two</A><a name=\"anchor\">no address</a>"
        "<a class=x href=/root/3.html>three</a><a href=\"//other.site/4.html\">four</a>"
        "<a href=\"5.html?a=1&amp;b=2\">five</a><a href=\"javascript:void(0)\">script</a><a href=\"#top\">top</a>"
        "<map><area shape=rect href=\"6.html\"></map><a href=\"  7.html\n\">seven</a>"
        "<a href=\"http://abs.site/8.html\">eight</a></body></html>";
    const Lines want = {
        "http://site.test/news/2024/1.html", "http://site.test/up/2.html",       "http://site.test/root/3.html",
        "http://other.site/4.html",          "http://site.test/news/5.html?a=1&b=2", "javascript:void(0)",
        "http://site.test/news/list.html#top", "http://site.test/news/6.html",   "http://site.test/news/7.html",
        "http://abs.site/8.html",
    };
    EXPECT_EQ(linksOfPage(page, "http://site.test/news/list.html"), want);
    EXPECT_EQ(linksOfPage("<base href=\"http://b.test/x/\"><a href=\"y.htm\">y</a>", "http://site.test/a/"),
              Lines{"http://b.test/x/y.htm"});
}

}  // namespace
