// Link harvesting: the six link tests, the duplicate test over the list text, sorting and clearing.
#include "collect/harvest.h"

#include "base/bytes.h"
#include "state/appcontext.h"

#include "fakebrowser.h"
#include "fakehost.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {


// Fixture for harvest runs: the host and fake browser are wired into the context, and the browser
// is sent to a list page so that getweblinks finds a document to read links from.
struct Harvest {
    PumpingHost host;
    FakeBrowser browser;
    AppContext ctx;
    Harvest() {
        ctx.host = &host;
        ctx.WebBrowser1 = &browser;
        browser.navigate("http://a.com/list.html");
    }
    std::vector<std::string> list() const { return bytes::splitLines(ctx.window.RichEdit1.get()); }
};

using Lines = std::vector<std::string>;

// Each case sets the five link-test settings, seeds the list with its lines and one harvest runs.
// The duplicate test is a plain substring search over the list text: "1.htm" is dropped because
// "1.html" contains it, while "1.html" after "1.htm" would still be added. Script links are
// dropped even with stray brackets, but brackets in an ordinary address are kept. A bound of "abc"
// or "-1" counts as no bound at all.
TEST(GetWebLinks, AppliesTheLinkTestsInOrder) {
    struct Case {
        const char* name;
        const char* mustHave;     // Edit18
        const char* mustNotHave;  // Edit19
        bool numbered;            // CheckBox1
        const char* lowest;       // Edit6
        const char* highest;      // Edit7
        Lines before;
        Lines links;
        Lines after;
    };
    const Case cases[] = {
        {"contained in a longer listed address", "", "", false, "", "", {"http://a.com/1.html"},
         {"http://a.com/1.htm", "http://a.com/2.htm"}, {"http://a.com/1.html", "http://a.com/2.htm"}},
        {"script links", "", "", false, "", "", {},
         {"javascript:void0", "javascript:go('a.htm')", "javascript:go)('a.htm'", "http://a.com/x(1.htm", "http://a.com/x)1.htm"},
         {"http://a.com/x(1.htm", "http://a.com/x)1.htm"}},
        {"page number range", "", "", true, "100", "200", {},
         {"http://a.com/99.html", "http://a.com/100.html", "http://a.com/200.html", "http://a.com/201.html", "http://a.com/abc.html"},
         {"http://a.com/100.html", "http://a.com/200.html"}},
        {"no bounds", "", "", true, "", "", {},
         {"http://a.com/5.html", "http://a.com/123456.html", "http://a.com/x5.html"},
         {"http://a.com/5.html", "http://a.com/123456.html"}},
        {"a bound that is not a number, or -1, is absent", "", "", true, "abc", "-1", {},
         {"http://a.com/1.html", "http://a.com/999.html"}, {"http://a.com/1.html", "http://a.com/999.html"}},
        {"numbers ignored unless asked for", "", "", false, "100", "200", {},
         {"http://a.com/1.html", "http://a.com/abc.html"}, {"http://a.com/1.html", "http://a.com/abc.html"}},
        {"must contain, case-sensitive", "News", "", false, "", "", {},
         {"http://a.com/News/1.html", "http://a.com/news/2.html"}, {"http://a.com/News/1.html"}},
        {"must not contain, case-sensitive", "", "AD", false, "", "", {},
         {"http://a.com/AD/1.html", "http://a.com/ad/2.html"}, {"http://a.com/ad/2.html"}},
        {"the same page twice in one document", "", "", false, "", "", {},
         {"http://a.com/1.html", "http://a.com/1.html", "http://a.com/1.htm"}, {"http://a.com/1.html"}},
        {"a short link found inside the list", "", "", false, "", "", {"http://a.com/index.html"},
         {"a.com", "x.y"}, {"http://a.com/index.html", "x.y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harvest h;
        h.ctx.settings.Edit18 = c.mustHave;
        h.ctx.settings.Edit19 = c.mustNotHave;
        h.ctx.settings.CheckBox1 = c.numbered;
        h.ctx.settings.Edit6 = c.lowest;
        h.ctx.settings.Edit7 = c.highest;
        std::string before;
        for (const auto& line : c.before) before += line + "\r\n";
        h.ctx.window.RichEdit1 = before;
        h.browser.pageLinks = c.links;
        Button4Click(h.ctx);
        EXPECT_EQ(h.list(), c.after);
        // The host is pumped once for each link offered, whether the link is kept or rejected, and
        // no message is shown in any case.
        EXPECT_EQ(h.host.eventPumps, int(c.links.size()));
        EXPECT_TRUE(h.host.messages.empty());
    }
}

// Built without the fixture's navigate, so the browser has no document: the harvest reports that
// with one message and leaves the list as it was.
TEST(GetWebLinks, NeedsADocument) {
    PumpingHost host;
    FakeBrowser browser;
    AppContext ctx;
    ctx.host = &host;
    ctx.WebBrowser1 = &browser;
    ctx.window.RichEdit1 = "http://a.com/1.html";
    browser.pageLinks = {"http://a.com/2.html"};
    getweblinks(ctx);
    EXPECT_EQ(host.messages, Lines{bytes::gbk(u8"先设置采集的网站")});
    EXPECT_EQ(ctx.window.RichEdit1.get(), "http://a.com/1.html");
}

// A failing document stops the harvest with no message and no change to the list.
TEST(GetWebLinks, ADocumentThatFailsEndsTheHarvestSilently) {
    Harvest h;
    h.ctx.window.RichEdit1 = "http://a.com/1.html";
    h.browser.pageLinks = {"http://a.com/2.html"};
    h.browser.failing = true;
    getweblinks(h.ctx);
    EXPECT_TRUE(h.host.messages.empty());
    EXPECT_EQ(h.ctx.window.RichEdit1.get(), "http://a.com/1.html");
}

// The old text has no final line break, so the first link added gets one in front of it. The
// second harvest finds both links already present and adds nothing. Every addition reaches the
// window as an appended tail and never as a whole redraw.
TEST(GetWebLinks, HarvestingTwiceAppendsNothingAndTheWindowHearsOnlyNewLines) {
    Harvest h;
    h.ctx.window.RichEdit1 = "http://a.com/old.html";  // no line break at the end
    std::vector<std::string> tails;
    int wholeRedraws = 0;
    h.ctx.window.RichEdit1.observe([&](const std::string&) { ++wholeRedraws; });
    h.ctx.window.RichEdit1.observeAppend([&](const std::string& tail) { tails.push_back(tail); });
    h.browser.pageLinks = {"http://a.com/1.html", "http://a.com/2.html"};
    getweblinks(h.ctx);
    getweblinks(h.ctx);
    EXPECT_EQ(h.ctx.window.RichEdit1.get(), "http://a.com/old.html\r\nhttp://a.com/1.html\r\nhttp://a.com/2.html");
    EXPECT_EQ(tails, (Lines{"\r\nhttp://a.com/1.html", "\r\nhttp://a.com/2.html"}));
    EXPECT_EQ(wholeRedraws, 0);
}

// onPump runs before each link is tested. At the third pump the list is replaced as if typed by
// the user, so links 1 and 2, already appended, vanish. Link 3 is then found inside "see ..." and
// only link 4 is appended to the new text.
TEST(GetWebLinks, TestsAgainstTheListAsTheUserEditsItDuringTheHarvest) {
    Harvest h;
    h.browser.pageLinks = {"http://a.com/1.html", "http://a.com/2.html", "http://a.com/3.html", "http://a.com/4.html"};
    int pumps = 0;
    h.host.onPump = [&] {
        // Before the third link the user replaces the list, naming the third and removing the first.
        if (++pumps == 3) h.ctx.window.RichEdit1.setFromControl("see http://a.com/3.html\r\n");
    };
    getweblinks(h.ctx);
    EXPECT_EQ(h.list(), (Lines{"see http://a.com/3.html", "http://a.com/4.html"}));
}

// Thousands of similar addresses over a list that grows several times over: the answer
// must be exactly the plain substring test's, whichever shortcut finds it.
TEST(GetWebLinks, DuplicateTestOverALongListMatchesAPlainSearch) {
    // A fixed seed keeps the 3000 links the same on every run.
    std::mt19937 random(7);
    const auto address = [](int n, const char* ext) { return "http://www.a.com/news/list_" + std::to_string(n) + ext; };
    Harvest h;
    std::string list;
    // 200 listed addresses numbered 100000, 100003 and so on up to 100597.
    for (int i = 0; i < 200; ++i) list += address(100000 + 3 * i, ".html") + "\r\n";
    h.ctx.window.RichEdit1 = list;
    for (int i = 0; i < 3000; ++i) {
        // Numbers run from 100000 to 103999. An ".htm" address is a substring of the ".html" one
        // with the same number, so order matters for which gets added.
        const int n = 100000 + int(random() % 4000);
        h.browser.pageLinks.push_back(address(n, random() % 2 ? ".html" : ".htm"));
        // Every 500th link is also followed by a short piece such as "list_100123.h", which is
        // found inside any address with that number.
        if (i % 500 == 0) h.browser.pageLinks.push_back("list_" + std::to_string(n) + ".h");  // a short piece
    }
    // The expected text grows the same way the list does, each new link followed by "\r\n". The
    // harvested text has no final break, so one is added before comparing.
    std::string expected = list;
    for (const auto& link : h.browser.pageLinks)
        if (expected.find(link) == std::string::npos) expected += link + "\r\n";
    getweblinks(h.ctx);
    EXPECT_EQ(h.ctx.window.RichEdit1.get() + "\r\n", expected);
}

// Sorting folds case, so "A", "a", "b", "C" sort together and equal lines keep their order. Lone
// "\n" breaks come out as "\r\n" with no break after the last line. For "\x81" lines the trail
// byte is compared unfolded, so "A" (0x41) sorts before "a" (0x61).
TEST(LinkListButtons, SortFoldsCaseByTheLocaleAndPutsEmptyLinesFirst) {
    struct Case { const char* name; std::string before; std::string after; };
    const Case cases[] = {
        {"letters", "b\r\n\r\nA\r\na\r\nC\r\n", "\r\nA\r\na\r\nb\r\nC"},
        {"duplicates stay", "x\nx\ny", "x\r\nx\r\ny"},
        // A double-byte character whose second byte is a capital letter is not folded.
        {"double-byte characters", "\x81" "a\r\n\x81" "A", "\x81" "A\r\n\x81" "a"},
        {"empty list", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppContext ctx;
        ctx.window.RichEdit1 = c.before;
        Button41Click(ctx);
        EXPECT_EQ(ctx.window.RichEdit1.get(), c.after);
    }
}

// Clearing leaves an empty text, with no line break.
TEST(LinkListButtons, ClearEmptiesTheList) {
    AppContext ctx;
    ctx.window.RichEdit1 = "http://a.com/1.html\r\n";
    Button33Click(ctx);
    EXPECT_EQ(ctx.window.RichEdit1.get(), "");
}

}  // namespace
