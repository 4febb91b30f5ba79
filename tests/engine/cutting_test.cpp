// The rule cutter, the opening-tag finder and the list-driven title cutter.
#include "extract/cutting.h"

#include "base/bytes.h"
#include "state/appcontext.h"
#include "fakehost.h"

#include <gtest/gtest.h>

TEST(GetBlockStr, CutsTheFirstAcceptedPieceOrAllOfThem) {
    struct Case {
        std::string page, start, end, tagHave, tagNotHave, contentHave, contentNotHave;
        bool all;
        std::string want;
    };
    const std::string divs = "<div id=a>x</div><div class=\"content\">y<div>z</div>w</div>";
    const Case cases[] = {
        {divs, "<div", "</div>", "content", "", "", "", false, "y<div>z</div>w"},
        {divs, "<div", "</div>", "", "", "", "", true, "x<hr>y<div>z</div>w"},
        {divs, "<div", "</div>", "", "", "", "", false, "x"},
        {divs, "<DIV", "</DIV>", "CONTENT", "", "", "", false, "y<div>z</div>w"},
        {"<div class=\"ad\">x</div><div class=\"main\">y</div>", "<div", "</div>", "", "AD", "", "", false, "y"},
        // A start marker ending in ">" is cut right after itself; "<h1 " drops the rest of the tag.
        {"<h1>Title</h1>", "<h1>", "</h1>", "", "", "", "", false, "Title"},
        {"<h1 class=t>Title</h1>", "<h1 ", "</h1>", "", "", "", "", false, "Title"},
        {"<H1 class=t>Title</H1>", "<h1", "</h1>", "", "", "", "", false, "Title"},
        // A "<" before the first ">" means there is no tag rest to drop.
        {"<p<b>x</p>", "<p", "</p>", "", "", "", "", false, "<b>x"},
        // An empty span ends the search even when all pieces are wanted.
        {"<b></b><b>x</b>", "<b>", "</b>", "", "", "", "", true, ""},
        // A piece emptied by dropping the tag rest is accepted and still gets its separator.
        {"<p>x</p><p a></p><p>y</p>", "<p", "</p>", "", "", "", "", true, "x<hr><hr>y"},
        {"<p a></p><p>x</p>", "<p", "</p>", "", "", "", "", false, ""},
        // Nesting without its closing marker: the piece so far.
        {"<div>a<div>b</div>c", "<div", "</div>", "", "", "", "", false, "a<div>b"},
        // End markers taken in by nesting come out lower-cased.
        {"<DIV>a<DIV>b</DIV>c</DIV>", "<div", "</div>", "", "", "", "", false, "a<DIV>b</div>c"},
        // Content filters use exact case.
        {"<p>news</p><p>News</p>", "<p>", "</p>", "", "", "News", "", false, "News"},
        {"<p>1</p><p>2</p><p>3</p>", "<p>", "</p>", "", "", "", "2", true, "1<hr>3"},
        {"<p>1</p><p>2</p>", "<p>", "</p>", "", "", "x", "", true, ""},
        // A match not at a "<": its tag reaches back to the "<" in front.
        {"<div class=ad>x</div><div class=main>y</div>", "class=", "</div>", "main", "", "", "", false, "main>y"},
        // The tag never reaches back before the text that is left after a refused match.
        {"<ab y x x>q</z>", "x", "</z>", "", "y", "", "", false, ">q"},
        {"<ab y x x>q</z>", "x", "</z>", "", "Y", "", "", true, ">q"},
        {"a<p>x", "<p>", "</p>", "", "", "", "", true, ""},
        {"a<p>x</p>", "", "</p>", "", "", "", "", true, ""},
        {"a<p>x</p>", "<p>", "", "", "", "", "", true, ""},
        {"a<p>x</p>", "<q>", "</p>", "", "", "", "", true, ""},
        {std::string("<p>\0\xff</p>", 9), "<p>", "</p>", "", "", "", "", false, std::string("\0\xff", 2)},
        {"", "<p>", "</p>", "", "", "", "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page + " | " + c.start + " " + c.end + " | " + c.tagHave + "/" + c.tagNotHave + " | " +
                     c.contentHave + "/" + c.contentNotHave);
        EXPECT_EQ(getblockstr(c.page, c.start, c.end, c.tagHave, c.tagNotHave, c.contentHave, c.contentNotHave, c.all),
                  c.want);
    }
}

TEST(GetTagStr, GivesTheOpeningTagAroundAPosition) {
    struct Case { std::string text; size_t pos; std::string want; };
    const Case cases[] = {
        {"<div class=a>x", 1, "<div class=a"},
        {"<div class=a>x", 6, "div class=a"},
        {"abc", 2, "abc"},
        {"a>b<c", 5, "c"},
        {"<a>", 3, "a"},
        {"<a", 10, "a"},
        {"x<a", 0, "x<a"},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " @" + std::to_string(c.pos));
        EXPECT_EQ(gettagstr(c.text, c.pos), c.want);
    }
}

TEST(ClWebStr, CutsWithTheFirstCodesThatOccur) {
    struct Case {
        std::string page;
        std::vector<std::string> starts, ends;
        bool tagEndsWithGt;
        std::string want;
    };
    const Case cases[] = {
        // The first cut is too short, so the next end code that occurs wins.
        {"<h1>Hi</h1>...</title>", {"<h1>"}, {"</h1>", "</title>"}, true, "Hi</h1>..."},
        {"<h1>Hello world</h1>.</title>", {"<h1>"}, {"</h1>", "</title>"}, true, "Hello world"},
        {"<title>abcdefg</TITLE>", {"<TITLE>"}, {"</title>"}, true, "abcdefg"},
        // List order decides, not page order.
        {"<b>x</b><h1>y</h1>", {"<h1>", "<b>"}, {"</h1>", "</b>"}, true, "y"},
        {"<h1 class=t>Title text</h1>", {"", "<h1"}, {"</h1>"}, true, "Title text"},
        {"<h1 class=t>Title text</h1>", {"<h1"}, {"</h1>"}, false, " class=t>Title text"},
        // An empty cut counts when the last end code occurs.
        {"<t></t>", {"<t>"}, {"</t>"}, true, ""},
        {"<t></b>a</a>", {"<t>"}, {"</a>", "</b>"}, true, ""},
        {"<t></b>ab</a>", {"<t>"}, {"</a>", "</b>", "</c>"}, true, "</b>ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        FakeHost host;
        AppContext ctx;
        ctx.host = &host;
        ctx.settings.CheckBox4 = c.tagEndsWithGt;
        EXPECT_EQ(clwebstr(ctx, c.page, c.starts, c.ends, 3, "x.htm"), c.want);
        EXPECT_TRUE(host.logLines.empty());
    }
}

TEST(ClWebStr, LogsWhichCodeIsMissing) {
    struct Case {
        std::string page;
        std::vector<std::string> starts, ends;
        std::u8string wantLine;
    };
    const Case cases[] = {
        {"<h1>x</h1>", {"<h2>", ""}, {"</h1>"}, u8"失败3：/data/文章.htm :不存在开始代码"},
        {"<h1>x</h1>", {}, {"</h1>"}, u8"失败3：/data/文章.htm :不存在开始代码"},
        {"<h1>x</h1>", {"<h1>"}, {"</h2>"}, u8"失败3：/data/文章.htm :不存在结束代码"},
        {"<h1>x</h1>", {"<h1>"}, {}, u8"失败3：/data/文章.htm :不存在结束代码"},
        // A later empty cut replaces a short one, and the last end code is missing.
        {"<t></b>a</a>", {"<t>"}, {"</a>", "</b>", "</c>"}, u8"失败3：/data/文章.htm :不存在结束代码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        FakeHost host;
        AppContext ctx;
        ctx.host = &host;
        EXPECT_EQ(clwebstr(ctx, c.page, c.starts, c.ends, 3, bytes::gbk(u8"/data/文章.htm")), "no");
        ASSERT_EQ(host.logLines.size(), 1u);
        EXPECT_EQ(host.logLines[0], bytes::gbk(c.wantLine));
    }
}
