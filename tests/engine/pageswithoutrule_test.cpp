// The article writer on pages that no rule describes: the automatic finder's title, body and
// next page, the rules that win over it, and the switch that turns it off.
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "state/appcontext.h"
#include "fakehost.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

using bytes::gbk;

namespace {

// Copies the bytes of a u8 literal into a std::string unchanged; in C++20, u8 literals are
// char8_t, so the cast is needed.
std::string utf8(std::u8string_view text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size()); }

// Saved as model.htm in the application's inifile folder during SetUp; in GBK, with a gb2312 meta
// line that the written pages start with.
const std::string kTemplate = gbk(
    u8"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
    u8"<title>vktitle</title></head>\n<body><h1>vk文章标题</h1>\nvk正文内容\n</body></html>\n");

// Three body paragraphs that must all reach the written page. kNav, kRelated and kInfo fill the
// navigation bar, the related list and the by-line, and none of them may be taken as body text.
const std::string kPara1 = utf8(u8"记者从市交通运输局获悉，本市将于下月起新开通三条通勤快线，线路分别连接北部新区、高铁站和老城区。");
const std::string kPara2 = utf8(u8"新线路全部采用纯电动公交车，高峰时段发车间隔不超过八分钟，沿途只停靠大站，乘客可在站台查看到站时间。");
const std::string kPara3 = utf8(u8"市民使用交通卡乘车可享受八折优惠，换乘地铁还能再减一元，老年人和学生凭证件免费乘坐。");
const std::string kNav = utf8(u8"政务公开");
const std::string kRelated = utf8(u8"地铁四号线年底通车");
const std::string kInfo = utf8(u8"来源：本站 2023-06-01");

// A UTF-8 news page after a common layout: navigation, the headline in <title> and <h1>, a
// by-line, the text in paragraphs, a related list and a footer.
struct NewsPage {
    // Placed as raw markup both in <title>, followed by the site suffix, and in <h1>, so any
    // escapes in it reach the page as written.
    std::string headlineHtml = "T";
    std::string inText{};     // markup at the end of the article's text
    std::string afterText{};  // markup between the text and the related list
    // false drops the meta line, so the page's charset has to be detected from its bytes.
    bool declared = true;     // <meta charset="utf-8">

    std::string html() const {
        return std::string("<!DOCTYPE html><html><head>") + (declared ? "<meta charset=\"utf-8\">" : "") + "<title>" +
               headlineHtml + utf8(u8"_城市新闻网</title></head><body><div class=\"nav\"><a href=\"/\">首页</a> <a href=\"/gov/\">") +
               kNav + utf8(u8"</a> <a href=\"/news/\">新闻</a> <a href=\"/city/\">城市</a></div><div class=\"main\"><h1>") +
               headlineHtml + "</h1><div class=\"info\">" + kInfo + "</div><div class=\"text\"><p>" + kPara1 + "</p><p>" +
               kPara2 + "</p><p>" + kPara3 + "</p>" + inText + "</div>" + afterText +
               utf8(u8"<div class=\"rel\"><b>相关阅读</b><ul><li><a href=\"/n/1.html\">") + kRelated +
               utf8(u8"</a></li><li><a href=\"/n/2.html\">公交站牌换新装</a></li><li><a href=\"/n/3.html\">共享单车停放新规</a>"
                    u8"</li></ul></div></div><div class=\"foot\">本站版权所有 联系我们</div></body></html>");
    }
};

class PagesWithoutRule : public ::testing::Test {
protected:
    // The application and data folders are the same scratch folder, so model.htm is found there;
    // Edit3 names the folder where articles are written.
    void SetUp() override {
        app = scratch.path() + "app/";
        out = scratch.path() + "out/";
        files::writeWhole(app + "inifile/model.htm", kTemplate);
        ctx.host = &host;
        ctx.folders.appFolder = ctx.folders.dataFolder = app;
        ctx.settings.Edit3 = out;
        ctx.article.importListPath = out + gbk(u8"导入文件列表.txt");
        ctx.article.failedListPath = out + gbk(u8"不能成功导入的文件.txt");
    }

    void setLibraryRow(const SiteRule& row) {
        // Only slot 0 is filled, and the header is made for one row, so the library holds exactly
        // this rule.
        ctx.library.slot(0) = normalizedRule(row);
        ctx.library.header = makeLibraryHeader(1);
    }
    // One article as the run follows it: pages by address, until the writer ends it.
    std::vector<std::string> follow(const std::string& first, const std::map<std::string, std::string>& pages) {
        std::vector<std::string> visited;
        ctx.article.currentAddress = ctx.article.articleAddress = first;
        ctx.article.articleText.clear();
        ctx.article.pageCounter = 1;
        // The limit of ten pages keeps a writer that keeps returning addresses from running
        // forever.
        for (std::string address = first; visited.size() < 10;) {
            visited.push_back(address);
            const auto page = pages.find(address);
            // An address not in the map is handed over as an empty page. An empty result or "no"
            // ends the article, and any other result is the next address.
            const std::string result = clwebnl(ctx, 0, "", page == pages.end() ? "" : page->second, 0);
            if (result.empty() || result == "no") break;
            // The current address and page counter are advanced as the run would advance them,
            // before the next call.
            address = ctx.article.currentAddress = result;
            ctx.article.pageCounter += 1;
        }
        return visited;
    }
    // Returns "<missing>" when the file was never written, so a test can expect that no page was
    // written.
    std::string written(const std::string& name) { return files::read(out + name).value_or("<missing>"); }

    ScratchFolder scratch;
    FakeHost host;
    AppContext ctx;
    std::string app, out;
};

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// A library row for www.a.com that cuts the body from the <div> whose tag holds `bodyHave`.
SiteRule divRow(const char* bodyHave) {
    SiteRule row;
    row.webadd = "www.a.com";
    row.nlbzstart = "<div";
    row.nlbzend = "</div>";
    row.nlbzhave = bodyHave;
    return row;
}

}  // namespace

// The page is written under the last path segment, with ".html" becoming ".htm", and its title and
// body come from the finder because no library row matches.
TEST_F(PagesWithoutRule, APageNoRowDescribesGetsTheFindersTitleAndBody) {
    // The headline holds "&", "<" and ">": the page escapes them, the finder reads them as
    // text, and the article page escapes them again.
    const std::string headline = utf8(u8"城市&amp;乡村 &lt;快线&gt;下月开通");
    follow("http://www.a.com/news/100.html", {{"http://www.a.com/news/100.html", NewsPage{.headlineHtml = headline}.html()}});
    const std::string page = written("100.htm");
    EXPECT_TRUE(holds(page, "<title>" + headline + "</title>")) << page;
    EXPECT_TRUE(holds(page, "<h1>" + headline + "</h1>"));
    // The source page is UTF-8, so the written page declares utf-8 instead of the template's
    // gb2312.
    EXPECT_TRUE(holds(page, "charset=utf-8\""));
    for (const std::string& text : {kPara1, kPara2, kPara3}) EXPECT_TRUE(holds(page, text)) << text;
    for (const std::string& text : {kNav, kRelated, kInfo}) EXPECT_FALSE(holds(page, text)) << text;
    // The body starts at the paragraph wrapper, not at the main block that also holds the headline
    // and by-line.
    EXPECT_TRUE(holds(page, "<div id=vkcontent><div class=\"text\"><p>" + kPara1));
    // Each written page is added to the import list as a full path followed by \r\n.
    EXPECT_EQ(files::read(ctx.article.importListPath).value_or(""), out + "100.htm\r\n");

    // A page named by its title takes the title as written into the page.
    follow("http://www.a.com/show.asp?id=7", {{"http://www.a.com/show.asp?id=7", NewsPage{.headlineHtml = headline}.html()}});
    // The file name keeps the title's escapes as they appear in the page, so "&amp;" remains five
    // characters in the name.
    EXPECT_TRUE(files::isFile(out + gbk(u8"城市&amp;乡村 &lt;快线&gt;下月开通.htm")));
}

TEST_F(PagesWithoutRule, TheBodyIsCleanedAndItsLinksRepairedAsAnyArticle) {
    const std::string page =
        NewsPage{.inText = "<p><a href=\"/tag/bus.html\">bus</a><script>track()</script><img src=\"./img/bus.jpg\"></p>"}
            .html();
    follow("http://www.a.com/news/1.html", {{"http://www.a.com/news/1.html", page}});
    // "/tag/bus.html" is resolved from the site root, while "./img/bus.jpg" is resolved from the
    // page's folder /news/.
    EXPECT_TRUE(holds(written("1.htm"), "<a href=\"http://www.a.com/tag/bus.html\">bus</a>"));
    EXPECT_TRUE(holds(written("1.htm"), "<img src=\"http://www.a.com/news/img/bus.jpg\">"));
    EXPECT_FALSE(holds(written("1.htm"), "track()"));

    // With links removed, the anchor tags go but their text stays in the paragraph.
    ctx.settings.CheckBox8 = true;  // "去除超链接<a"
    follow("http://www.a.com/news/1.html", {{"http://www.a.com/news/1.html", page}});
    EXPECT_FALSE(holds(written("1.htm"), "<a href=\"http://www.a.com/tag/bus.html\">"));
    EXPECT_TRUE(holds(written("1.htm"), "<p>bus"));
}

TEST_F(PagesWithoutRule, ALazyImageIsWrittenWithOneLoadableSource) {
    // The article page's own handling of "original" and "real_src" must not add a second src
    // or cut the one the finder gave.
    struct Case { const char* img; const char* want; };
    // Each case expects one src that points at the real image, resolved from /news/; for example,
    // "../up/a.jpg" becomes /up/a.jpg, placed after the other attributes.
    const Case cases[] = {
        {"<img original=\"../up/a.jpg\" alt=\"a\">", "<img alt=\"a\" src=\"http://www.a.com/up/a.jpg\">"},
        {"<img src=\"/s/grey.gif\" real_src=\"/up/b.jpg\">", "<img src=\"http://www.a.com/up/b.jpg\">"},
        {"<img src=\"/s/loading.gif\" data-original=\"/up/c.jpg\">", "<img src=\"http://www.a.com/up/c.jpg\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.img);
        const std::string page = NewsPage{.inText = std::string("<p>") + c.img + "</p>"}.html();
        follow("http://www.a.com/news/1.html", {{"http://www.a.com/news/1.html", page}});
        EXPECT_TRUE(holds(written("1.htm"), c.want)) << written("1.htm");
    }
}

TEST_F(PagesWithoutRule, ALibraryRowOrTheManualRuleWinsOverTheFinder) {
    const std::string address = "http://www.a.com/news/100.html";
    SiteRule row = divRow("info");
    row.btbzstart = "<title>";
    row.btbzend = "</title>";
    setLibraryRow(row);
    // The row cuts the title from <title>, site suffix included, and the body from the first <div
    // whose tag holds "info", which is the by-line, not the text.
    follow(address, {{address, NewsPage{.headlineHtml = "Headline"}.html()}});
    const std::string byRow = written("100.htm");
    EXPECT_TRUE(holds(byRow, "<title>Headline" + utf8(u8"_城市新闻网") + "</title>")) << byRow;
    EXPECT_TRUE(holds(byRow, "<div id=vkcontent>" + kInfo + "\r\n</div>"));
    EXPECT_FALSE(holds(byRow, kPara1));

    // An empty row at slot 0 with RadioButton4 set makes the manual marks Edit37 to Edit39 decide
    // the body, here the footer div.
    setLibraryRow(SiteRule{});
    ctx.library.matchedRow = 0;
    ctx.settings.RadioButton3 = false;
    ctx.settings.RadioButton4 = true;
    ctx.settings.Edit37 = "<div";
    ctx.settings.Edit38 = "</div>";
    ctx.settings.Edit39 = "foot";
    follow(address, {{address, NewsPage{.headlineHtml = "Headline"}.html()}});
    const std::string byManualRule = written("100.htm");
    EXPECT_TRUE(holds(byManualRule, utf8(u8"本站版权所有 联系我们")));
    EXPECT_FALSE(holds(byManualRule, kPara1));
}

TEST_F(PagesWithoutRule, TheSwitchOffGivesTheBuiltInGuessesAsBefore) {
    // With the finder off, only the built-in class guesses apply; the last case matches none of
    // them, so no page is written.
    ctx.settings.autofind = false;
    const std::string stop = gbk(u8"。");
    struct Case { const char* what; std::string page; std::string want; };
    const Case cases[] = {
        {"artibody guess, <h1 title", "<html><body><h1 class=t>T1</h1><div class=\"artibody x\">a" + stop + "</div></body></html>",
         "<title>T1</title></head>\r\n<body><h1>T1</h1>\r\n<div id=vkcontent>a" + stop + "\r\n</div>\r\n"},
        {"content guess takes the whole wrapper",
         "<html><body><div class=\"content main\"><p>b" + stop + "</p><div class=cmt>c</div></div></body></html>",
         "<title></title></head>\r\n<body><h1></h1>\r\n<div id=vkcontent><p>b" + stop + "</p><div class=cmt>c</div>\r\n</div>\r\n"},
        {"nothing the guesses know", "<html><body><div class=\"article-content\"><p>d" + stop + "</p></div></body></html>", ""},
    };
    const std::string head = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The output folder is emptied so that the expected "<missing>" reflects this case alone.
        std::filesystem::remove_all(out);
        follow("http://www.a.com/n/1.htm", {{"http://www.a.com/n/1.htm", c.page}});
        EXPECT_EQ(written("1.htm"), c.want.empty() ? "<missing>" : head + c.want + "</body></html>\r\n");
    }
    // The finder takes the article block that the guesses miss.
    ctx.settings.autofind = true;
    // The same page that every guess missed is found once the finder is on.
    follow("http://www.a.com/n/1.htm", {{"http://www.a.com/n/1.htm", cases[2].page}});
    EXPECT_TRUE(holds(written("1.htm"), "<div id=vkcontent><div class=\"article-content\"><p>d" + stop + "</p></div>"));
}

TEST_F(PagesWithoutRule, NextPagesFollowTheFindersLinkOnTheSameSite) {
    const std::string base = "http://www.a.com/news/";
    const auto page = [&](const std::string& text, const std::string& link) {
        // The next-page link is placed in its own div after the text, so the finder must look
        // outside the body for it.
        return NewsPage{.inText = "<p>" + text + "</p>", .afterText = "<div class=\"pages\">" + link + "</div>"}.html();
    };
    struct Case { const char* what; std::string link; std::vector<std::string> visited; };
    const Case cases[] = {
        {"address before a class name", utf8(u8"<a href=\"2.html\" class=\"next\">下一页</a>"), {base + "1.html", base + "2.html"}},
        {"下页", utf8(u8"<a class=\"n\" href=\"/news/2.html\">下页 &gt;</a>"), {base + "1.html", base + "2.html"}},
        {"后一页", utf8(u8"<a href=\"2.html\">[后一页]</a>"), {base + "1.html", base + "2.html"}},
        {"another site", utf8(u8"<a href=\"http://ads.b.com/2.html\">下一页</a>"), {base + "1.html"}},
        {"script call", utf8(u8"<a href=\"javascript:next()\">下一页</a>"), {base + "1.html"}},
        {"only a fragment", utf8(u8"<a href=\"#\">下一页</a>"), {base + "1.html"}},
        {"text of no link", utf8(u8"<span class=\"2.html\">下一页</span>"), {base + "1.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, std::string> pages = {
            {base + "1.html", page("one ", c.link)},
            {base + "2.html", page("two ", "")},
            {"http://ads.b.com/2.html", page("ads ", "")},
        };
        EXPECT_EQ(follow(base + "1.html", pages), c.visited);
        // The second page's text is appended to 1.htm only when that page was followed.
        EXPECT_EQ(holds(written("1.htm"), "two "), c.visited.size() == 2);
    }
    // Pages that name each other end the article.
    const std::map<std::string, std::string> loop = {
        {base + "1.html", page("one ", utf8(u8"<a href=\"2.html\">下一页</a>"))},
        {base + "2.html", page("two ", utf8(u8"<a href=\"1.html\">下一页</a>"))},
    };
    // 2.html links back to 1.html, which is already part of the article, so the article ends after
    // two pages.
    EXPECT_EQ(follow(base + "1.html", loop), (std::vector<std::string>{base + "1.html", base + "2.html"}));
    // An empty next-page marker switches following off, with or without a rule.
    ctx.settings.Edit16 = "";
    // Clearing Edit16 stops following even though the first page still has a next-page link.
    EXPECT_EQ(follow(base + "1.html", loop), (std::vector<std::string>{base + "1.html"}));
}

TEST_F(PagesWithoutRule, ARulePageTakesTheLinksAddressNeverItsClassName) {
    const std::string address = "http://www.a.com/news/1.html";
    SiteRule row = divRow("text");
    // The single-character marker "_" turns on next-page following for the row; the link's class
    // attribute follows its href and must not be taken as the address.
    row.nextpage = "_";
    setLibraryRow(row);
    const std::string next = utf8(u8"<a href=\"2.html\" class=\"next\">下一页</a>");
    const std::map<std::string, std::string> pages = {
        {address, NewsPage{.afterText = next}.html()},
        {"http://www.a.com/news/2.html", NewsPage{}.html()},
    };
    EXPECT_EQ(follow(address, pages), (std::vector<std::string>{address, "http://www.a.com/news/2.html"}));
}

TEST_F(PagesWithoutRule, AGbkPageWithoutDeclarationIsWrittenInGbk) {
    const std::string page = gbk(NewsPage{.headlineHtml = utf8(u8"县住建局开展专项整治"), .declared = false}.html());
    // Without a meta declaration, the charset is detected as GBK from the bytes alone.
    ASSERT_EQ(pageCharset(page), PageCharset::Gbk);
    follow("http://www.a.gov.cn/zwgk/8.htm", {{"http://www.a.gov.cn/zwgk/8.htm", page}});
    const std::string written = this->written("8.htm");
    EXPECT_TRUE(holds(written, "charset=gb2312\""));
    EXPECT_TRUE(holds(written, gbk(u8"<title>县住建局开展专项整治</title>"))) << written;
    EXPECT_TRUE(holds(written, gbk(kPara1)));
    EXPECT_TRUE(holds(written, gbk(kPara3)));
    // The body is written in GBK, so the UTF-8 bytes of the same text must not appear anywhere in
    // the page.
    EXPECT_FALSE(holds(written, kPara1));
    EXPECT_FALSE(holds(written, gbk(kRelated)));
}
