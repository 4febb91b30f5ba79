// The smart rule's row lookup and fallbacks, its cleaning and link repair, and the manual rule.
#include "base/address.h"
#include "base/bytes.h"
#include "extract/siterules.h"
#include "state/appcontext.h"

#include <gtest/gtest.h>

namespace {

// The title start is set only when a body start is given. A row built from an address alone
// therefore has empty start tags.
SiteRule site(const std::string& webadd, const std::string& bodyStart = "", const std::string& nextpage = "") {
    SiteRule r;
    r.webadd = webadd;
    r.nlbzstart = bodyStart;
    r.nlbzend = "</div>";
    r.btbzstart = bodyStart.empty() ? "" : "<h2>";
    r.btbzend = "</h2>";
    r.nextpage = nextpage;
    return r;
}

// Rows are normalized into slots 0 to n-1 and the header counts n; slots from n on keep whatever
// they held.
void setLibrary(AppContext& ctx, const std::vector<SiteRule>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) ctx.library.slot(i) = normalizedRule(rows[i]);
    ctx.library.header = makeLibraryHeader(int(rows.size()));
}

// The title cut is run on an empty page only for its side effect. matchedRow counts from 1, with 0
// meaning no row, so slot 2 reads as 3.
int rowFor(AppContext& ctx, const std::string& address) {
    clwebzn(ctx, "", address, kCutTitle);
    return ctx.library.matchedRow;
}

}  // namespace

TEST(GetHostPart, CutsAtTheFirstSlashAfterADot) {
    struct Case { const char* address; const char* want; };
    const Case cases[] = {
        {"http://www.a.com/x/y.htm", "http://www.a.com"},
        {"http://www.a.com", "http://www.a.com"},
        {"http://localhost/a", "http://localhost/a"},
        {"http://host:80/a.b/c", "http://host:80/a.b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(gethostpart(c.address), c.want) << c.address;
}

TEST(SmartRule, FindsTheRowByTheKeyCutAtSlashesThenWithoutTheFirstLabel) {
    AppContext ctx;
    setLibrary(ctx, {site("gen1"), site("www.x.com/a/b"), site("www.site.com/sports"), site("gen4"),
                     site("news.sina.com.cn"), site("sports.sina.com.cn/nba"), site("news.sina.com.cn/zz")});
    ctx.library.slot(7) = site("hidden.qq");  // an older library's row above the count

    struct Case { const char* address; int want; };
    // Matching ignores case and scheme. "blog.news.sina.com.cn" drops its first label and finds
    // row 5, but "a.b.sina.com.cn" drops only "a", and "b.sina.com.cn" matches nothing.
    // "hidden.qq" sits in slot 7, above the count of 7, so it is never found.
    const Case cases[] = {
        {"http://www.site.com/sports/2010/1.htm", 3},
        {"HTTP://News.Sina.com.cn/a/b.htm", 5},
        {"https://news.sina.com.cn/a.htm", 5},
        {"http://blog.news.sina.com.cn/x.htm", 5},
        {"http://a.b.sina.com.cn/x", 0},
        {"http://sports.sina.com.cn/nba/1.htm", 6},
        {"http://unknown.org/a.htm", 0},
        {"http://hidden.qq/a.htm", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        // Reset before each case, because a row kept from the previous address could otherwise
        // win.
        ctx.library.matchedRow = 0;
        EXPECT_EQ(rowFor(ctx, c.address), c.want) << c.address;
    }
}

TEST(SmartRule, KeepsTheMatchedRowWhileItStillHoldsTheKey) {
    AppContext ctx;
    setLibrary(ctx, {site("gen1"), site("www.x.com/a/b"), site("gen3"), site("gen4"), site("www.x.com/a/b/c")});
    ctx.library.matchedRow = 5;
    EXPECT_EQ(rowFor(ctx, "http://www.x.com/a/b"), 5);  // row 2 would win a fresh search
    EXPECT_EQ(rowFor(ctx, "http://www.x.com/a/b/d.htm"), 2);
    EXPECT_EQ(rowFor(ctx, "http://www.x.com/a/b"), 2);
}

TEST(SmartRule, BodyFallsBackThroughTheFirstRowsAndTheBuiltInGuesses) {
    const std::string stop = bytes::gbk(u8"。");
    struct Case { const char* what; std::string page; const char* address; std::string want; int matched; };
    // Fallback order traced by the cases: the matched row, then rows 1 to 4, then the artibody
    // guess, then the content guess. A matched row that cuts nothing stays matched (5), while row
    // 3 supplies the body. A found body ends in "\r\n".
    const Case cases[] = {
        {"matched row", "<div class=own>mine</div><div class=r3>general</div>", "http://www.site.com/a.htm", "mine", 5},
        {"rows 1 to 4", "<div class=r3>general</div><div class=\"artibody x\">a" + stop + "</div>",
         "http://nowhere.org/a.htm", "general", 0},
        {"matched row cuts nothing", "<div class=r3>general</div>", "http://www.site.com/a.htm", "general", 5},
        {"artibody guess", "<div id=\"artibody\">no blank</div><div class=\"artibody x\">a" + stop + "</div>",
         "http://nowhere.org/a.htm", "a" + stop, 0},
        {"content guess", "<div class=\"content x\">b" + stop + "</div><div class=\"content y\">no stop</div>",
         "http://nowhere.org/a.htm", "b" + stop, 0},
        {"nothing", "<p>plain</p>", "http://nowhere.org/a.htm", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppContext ctx;
        ctx.settings.autofind = false;  // the fallbacks as they are without the automatic finder
        setLibrary(ctx, {site("gen1", "<div class=r1"), site("gen2", "<div class=r2"), site("gen3", "<div class=r3"),
                         site("gen4", "<div class=r4"), site("www.site.com", "<div class=own")});
        const std::string body = clwebzn(ctx, c.page, c.address, kCutBody);
        EXPECT_EQ(body, c.want.empty() ? "" : c.want + "\r\n");
        EXPECT_EQ(ctx.library.matchedRow, c.matched);
    }
}

TEST(SmartRule, GuessesAndRuleTextsUseTheFullStopOfTheUtf8Page) {
    const std::string utf8Stop = reinterpret_cast<const char*>(u8"。");
    const std::string page = "<div class=\"content x\">" + std::string(reinterpret_cast<const char*>(u8"正文")) + utf8Stop +
                             "</div>";
    AppContext ctx;
    ctx.settings.autofind = false;
    // The guesses look for the full stop in the page's charset, so the UTF-8 stop is only seen
    // when the page is read as Utf8.
    EXPECT_EQ(clwebzn(ctx, page, "http://a.org/1.htm", kCutBody, PageCharset::Gbk), "");
    EXPECT_NE(clwebzn(ctx, page, "http://a.org/1.htm", kCutBody, PageCharset::Utf8), "");

    SiteRule row = site("a.org", "<div");
    // The rule text is stored in GBK but still matches the UTF-8 page, and the body comes back in
    // UTF-8.
    row.nlbzchave = bytes::gbk(u8"正文");
    setLibrary(ctx, {row});
    EXPECT_EQ(clwebzn(ctx, "<div class=x>" + std::string(reinterpret_cast<const char*>(u8"正文")) + "</div>",
                      "http://a.org/1.htm", kCutBody, PageCharset::Utf8),
              std::string(reinterpret_cast<const char*>(u8"正文")) + "\r\n");
}

TEST(SmartRule, TitleFallsBackToRowOneThenToH1) {
    struct Case { const char* what; const char* page; const char* want; };
    // Title order: the matched row's <h2>, then row one's <h3>, then an <h1> with attributes. A
    // bare <h1> is never taken.
    const Case cases[] = {
        {"matched row", "<h3>row one</h3><h2>own</h2><h1 class=t>h1</h1>", "own"},
        {"row one", "<h3>row one</h3><h1 class=t>h1</h1>", "row one"},
        {"h1 with attributes", "<h1>bare</h1><h1 class=t>h1</h1>", "h1"},
        {"nothing", "<h1>bare</h1>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppContext ctx;
        SiteRule one = site("gen1");
        one.btbzstart = "<h3>";
        one.btbzend = "</h3>";
        setLibrary(ctx, {one, site("gen2"), site("gen3"), site("gen4"), site("www.site.com", "<div", "_")});
        ctx.settings.Edit16 = "keep";
        EXPECT_EQ(clwebzn(ctx, c.page, "http://www.site.com/1.htm", kCutTitle), c.want);
        // A title cut leaves Edit16 alone even though the matched row's nextpage is "_".
        EXPECT_EQ(ctx.settings.Edit16.get(), "keep");
    }
}

TEST(SmartRule, BodyIsCleanedAndItsRelativeLinksMadeAbsolute) {
    AppContext ctx;
    setLibrary(ctx, {site("www.a.com", "<div class=body")});
    const std::string page =
        "<div class=body><img src=\"./img/a.jpg\"><a href=\"/b.htm\">x</a><script>bad()</script>"
        "<a href=\"../c.htm\">up</a><img src=\"../../../../top.png\"></div>";
    // The script is dropped. Links resolve against "/news/1.htm": "./img/a.jpg" becomes
    // "/news/img/a.jpg", "/b.htm" and "../c.htm" land at the host root, and surplus "../" parts
    // stop at the root.
    EXPECT_EQ(clwebzn(ctx, page, "http://www.a.com/news/1.htm", kCutBody),
              "<img src=\"http://www.a.com/news/img/a.jpg\"><a href=\"http://www.a.com/b.htm\">x</a>"
              "<a href=\"http://www.a.com/c.htm\">up</a><img src=\"http://www.a.com/top.png\">\r\n");

    // Protocol-relative addresses only get the page's scheme.
    EXPECT_EQ(clwebzn(ctx, "<div class=body><img src=\"//img.a.com/p.jpg\"><a href=\"/b.htm\">x</a></div>",
                      "https://www.a.com/news/1.htm", kCutBody),
              "<img src=\"https://img.a.com/p.jpg\"><a href=\"https://www.a.com/b.htm\">x</a>\r\n");

    // With CheckBox8 on, links are reduced to their text; with CheckBox6 off, scripts stay.
    ctx.settings.CheckBox8 = true;
    ctx.settings.CheckBox6 = false;
    EXPECT_EQ(clwebzn(ctx, "<div class=body><a href=\"/b.htm\">x</a><script>s</script></div>",
                      "http://www.a.com/news/1.htm", kCutBody),
              "x<script>s</script>\r\n");
}

TEST(SmartRule, BodyCallHandsTheMatchedRowsNextPageMarkerOn) {
    AppContext ctx;
    // The first row is a placeholder, so the two sites sit in slots 2 and 3.
    setLibrary(ctx, {site("gen1"), site("www.a.com", "<div class=b", "_"), site("www.e.com", "<div class=b", "")});
    const std::string page = "<div class=b>text</div>";
    ctx.settings.Edit16 = "?page=";
    clwebzn(ctx, page, "http://www.a.com/1.htm", kCutBody);
    EXPECT_EQ(ctx.settings.Edit16.get(), "_");
    clwebzn(ctx, page, "http://www.e.com/1.htm", kCutBody);
    // An empty nextpage is copied too.
    EXPECT_EQ(ctx.settings.Edit16.get(), "");  // switches next-page following off
    ctx.settings.Edit16 = "_";
    // With no matched row, Edit16 keeps its value.
    clwebzn(ctx, page, "http://none.org/1.htm", kCutBody);
    EXPECT_EQ(ctx.settings.Edit16.get(), "_");
}

TEST(ManualRule, CutsWithTheRulePageFields) {
    AppContext ctx;
    const std::string page =
        "<h1 class=x>Title</h1><div class=\"content\">one<script>s</script></div><div class=content>two</div>"
        "<div class=side>ad</div>";
    // The manual rule reads its tags from the settings. With their defaults the title comes from
    // the <h1 with attributes, and both content divs are joined with <hr> after the script is
    // removed.
    EXPECT_EQ(clwebman(ctx, page, kCutTitle), "Title");
    EXPECT_EQ(clwebman(ctx, page, kCutBody), "one<hr>two\r\n");
    // A double quote in Edit40 drops the first div, whose start tag holds quotes, leaving "two".
    ctx.settings.Edit40 = "\"";
    EXPECT_EQ(clwebman(ctx, page, kCutBody), "two\r\n");
    // An empty body start cuts nothing.
    ctx.settings.Edit37 = "";
    EXPECT_EQ(clwebman(ctx, page, kCutBody), "");
}
