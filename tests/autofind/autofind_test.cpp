// Tests of the automatic finder: each rule on a small page of its own, bad input, and pages
// written after the layouts of many kinds of sites.
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "extract/autofind/autofind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using autofind::findArticle;
using autofind::findNextPageLink;

// The directory is fixed when the tests are built, from CHENGYUE_SOURCE_DIR joined to the literal;
// VariedSites appends each file name to it.
const std::string kPages = CHENGYUE_SOURCE_DIR "/tests/autofind/pages/";
// The last argument of findArticle and findNextPageLink tells whether the page bytes are UTF-8
// (true) or GBK (false); the GBK tests compare what comes back against GBK bytes.
constexpr bool kUtf8 = true, kGbk = false;

// A UTF-8 page with a navigation bar and a footer around the given body.
std::string page(const std::string& title, const std::string& body) {
    // An empty title leaves out the <title> element altogether, so the title tests can check the
    // "no <title>" rules. The nav bar and footer supply text such as "首页" and "版权所有" that the body
    // tests expect to be left out.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + (title.empty() ? "" : "<title>" + title + "</title>") +
           "</head><body><div class=\"nav\"><a href=\"/\">首页</a> <a href=\"/news/\">新闻</a> <a href=\"/city/\">城市</a> "
           "<a href=\"/tech/\">科技</a></div>" +
           body + "<div class=\"foot\">本站版权所有 联系我们</div></body></html>";
}

// The three paragraphs are matched as exact substrings of the body found, so the finder has to
// keep their bytes unchanged.
const std::string kPara1 = "记者从市交通运输局获悉，本市将于下月起新开通三条通勤快线，线路分别连接北部新区、高铁站和老城区。";
const std::string kPara2 = "新线路全部采用纯电动公交车，高峰时段发车间隔不超过八分钟，沿途只停靠大站，乘客可在站台查看到站时间。";
const std::string kPara3 = "市民使用交通卡乘车可享受八折优惠，换乘地铁还能再减一元，老年人和学生凭证件免费乘坐。";

// Builds `count` comment blocks, each with a user link, a date and a reply link around a paragraph
// about as long as an article one. The date's last digit is i % 10, so comments(12) repeats 10:00
// and 10:01. "这条线路开得好" from the paragraph serves as the lacks marker.
std::string comments(int count) {
    std::string out = "<div class=\"cmts\"><h3>网友评论</h3>";
    for (int i = 0; i < count; ++i)
        out += "<div class=\"cmt\"><a href=\"/u/" + std::to_string(i) +
               "\">网友甲乙</a> <span>2023-06-01 10:0" + std::to_string(i % 10) +
               "</span><p>这条线路开得好，我每天上班都要换乘两次，终于可以少走一段路了，希望早点开通，票价也别太贵。</p>"
               "<a href=\"#\">回复</a></div>";
    return out + "</div>";
}

// Each case is one layout rule: the strings in `has` must appear in the body found and the strings
// in `lacks` must not.
TEST(AutofindBody, TakesTheArticleBlockAndLeavesTheRest) {
    const std::string paragraphs = "<p>" + kPara1 + "</p><p>" + kPara2 + "</p><p>" + kPara3 + "</p>";
    const std::string related = "<div class=\"rel\"><b>相关阅读</b><ul><li><a href=\"/n/1.html\">地铁四号线年底通车</a></li>"
                                "<li><a href=\"/n/2.html\">公交站牌换新装</a></li><li><a href=\"/n/3.html\">共享单车停放新规</a></li></ul></div>";
    // `rule` only labels the case in failure output through SCOPED_TRACE.
    struct Case {
        const char* rule;
        std::string page;
        std::vector<std::string> has, lacks;
    };
    // In the "unclosed <p> and <td>" case the empty title drops <title>, so only the body layout
    // is under test there.
    const Case cases[] = {
        {"body in a table cell, lines between <br>s",
         page("三条通勤快线下月开通",
              "<table><tr><td width=\"180\"><a href=\"/a\">政务公开</a><br><a href=\"/b\">办事指南</a><br><a href=\"/c\">公告</a></td>"
              "<td><table><tr><td align=\"center\"><b>三条通勤快线下月开通</b></td></tr><tr><td class=\"x\">" +
                  kPara1 + "<br><br>" + kPara2 + "<br><br>" + kPara3 + "</td></tr></table></td></tr></table>"),
         {kPara1, kPara3},
         {"政务公开", "版权所有"}},
        {"a wrapper with a share box, a related list and comments",
         page("三条通勤快线下月开通_本地新闻",
              "<div class=\"wrap\"><h1>三条通勤快线下月开通</h1><div class=\"text\">" + paragraphs +
                  "</div><div class=\"share\">分享到：<a href=\"#\">微信</a> <a href=\"#\">微博</a></div>" + related +
                  comments(6) + "</div>"),
         {kPara1, kPara2, kPara3},
         {"相关阅读", "网友评论", "这条线路开得好", "分享到"}},
        {"a short article beside a comment block ten times its size",
         page("三条通勤快线下月开通", "<h1>三条通勤快线下月开通</h1><div class=\"a\"><p>" + kPara1 + "</p></div>" + comments(12)),
         {kPara1},
         {"这条线路开得好"}},
        {"a short article beside a longer disclaimer",
         page("三条通勤快线下月开通", "<h1>三条通勤快线下月开通</h1><div class=\"a\"><p>" + kPara1 +
                                          "</p></div><div class=\"d\"><p>免责声明：本网转载的内容仅供参考，不代表本网观点。如涉及作品内容、"
                                          "版权等问题，请与本网联系，我们将在第一时间删除，谢谢合作。</p></div>"),
         {kPara1},
         {"免责声明"}},
        {"a stray </html> before the article",
         "<html><head><title>三条通勤快线下月开通</title></head><body><div class=\"nav\"><a href=\"/\">首页</a></div></body></html>"
         "<h1>三条通勤快线下月开通</h1><div class=\"text\">" + paragraphs + "</div>",
         {kPara1, kPara3},
         {"首页"}},
        {"unclosed <p> and <td>",
         page("", "<table><tr><td><a href=\"/x\">栏目一</a> <a href=\"/y\">栏目二</a><td><h2>三条通勤快线下月开通</h2><div>"
                  "<p>" + kPara1 + "<p>" + kPara2 + "<p>" + kPara3 + "</div></table>"),
         {kPara1, kPara2, kPara3},
         {"栏目一"}},
        {"an article cut in two by an advertisement",
         page("三条通勤快线下月开通", "<h1>三条通勤快线下月开通</h1><div class=\"c\"><div>" + paragraphs +
                                          "</div><div class=\"ad\"><a href=\"http://ad.example.com/\">广告</a></div><div><p>" +
                                          kPara2 + "又讯：" + kPara1 + "</p></div></div>" + related),
         {kPara3, "又讯："},
         {"相关阅读"}},
        {"a list of teasers with headings, dates and cut-off summaries after a short article",
         page("三条通勤快线下月开通",
              "<h1>三条通勤快线下月开通</h1><div class=\"a\"><p>" + kPara1 + "</p><p>" + kPara3 + "</p></div><div class=\"more\">" +
                  [] {
                      // Six teasers, i = 0..5, dated 2023-05-01 to 2023-05-06. Each summary
                      // repeats kPara2's opening and ends in "……", which the lacks list uses to
                      // tell a teaser from the article.
                      std::string items;
                      for (int i = 0; i < 6; ++i)
                          items += "<div><h3><a href=\"/n/" + std::to_string(i) + "\">推荐阅读第" + std::to_string(i) +
                                   "篇</a></h3><p>新线路全部采用纯电动公交车，高峰时段发车间隔不超过八分钟，沿途只停靠大站……</p>"
                                   "<span>2023-05-0" + std::to_string(i + 1) + "</span></div>";
                      return items;
                  }() + "</div>"),
         {kPara1, kPara3},
         {"推荐阅读", "……"}},
    };
    // Every case in the array runs, even after another one fails, because EXPECT rather than
    // ASSERT is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The empty address gives no base to resolve links against; these cases look only at the
        // body.
        const auto found = findArticle(c.page, "", kUtf8);
        // Streaming `text` into the failure message names the substring that went missing or
        // leaked.
        for (const auto& text : c.has) EXPECT_NE(found.bodyHtml.find(text), std::string::npos) << text;
        for (const auto& text : c.lacks) EXPECT_EQ(found.bodyHtml.find(text), std::string::npos) << text;
    }
}

// Each case expects the exact title string, with any site suffix or column name stripped.
TEST(AutofindTitle, PicksTheHeadline) {
    const std::string text = "<div class=\"t\"><p>" + kPara1 + "</p><p>" + kPara2 + "</p><p>" + kPara3 + "</p></div>";
    // A date-and-source line sits between the headline and the body in most cases, as news pages
    // place it, so the headline is not directly next to the text.
    const std::string byline = "<div class=\"i\">2023-06-01 09:30 来源：市交通运输局</div>";
    struct Case {
        const char* rule;
        std::string page;
        std::string want;
    };
    const Case cases[] = {
        {"the heading that stands in <title>, site suffix and all",
         page("三条通勤快线下月开通_交通_滨江新闻网", "<h1>三条通勤快线下月开通</h1>" + byline + text), "三条通勤快线下月开通"},
        {"a logo <h1> linking home loses to the headline <h2>",
         page("滨江新闻网", "<h1><a href=\"/\">滨江新闻网</a></h1><h2>三条通勤快线下月开通</h2>" + byline + text),
         "三条通勤快线下月开通"},
        {"without <title>, the heading nearest above the body",
         page("", "<h3>交通频道</h3><h2>三条通勤快线下月开通</h2>" + byline + text + "<h3>热门推荐专题</h3>"),
         "三条通勤快线下月开通"},
        {"a subtitle right under the headline does not take its place",
         page("", "<h2>三条通勤快线下月开通</h2><h3>北部新区到老城区只需二十分钟</h3>" + byline + text),
         "三条通勤快线下月开通"},
        {"a <title> naming the column only: the bold line above the body",
         page("交通新闻 - 滨江新闻网", "<div class=\"lm\">交通新闻</div><table><tr><td align=\"center\"><b>三条通勤快线下月开通</b></td></tr>"
                                         "<tr><td>" + byline + text + "</td></tr></table>"),
         "三条通勤快线下月开通"},
        {"a <title> naming the site only: the line alone in its cell above the body",
         page("滨江新闻网", "<table><tr><td class=\"tt\">三条通勤快线下月开通</td></tr><tr><td>" + byline + text + "</td></tr></table>"),
         "三条通勤快线下月开通"},
        {"a side-bar heading naming the site loses to the headline",
         page("交通新闻--滨江市交通运输局", "<h5>三条通勤快线下月开通</h5>" + byline + text + "<h5>滨江市交通运输局</h5>"),
         "三条通勤快线下月开通"},
        {"a headline over two lines is written as the <title> writes it",
         page("关于新开通勤快线的通告__滨江市人民政府",
              "<div class=\"t\"><p align=\"center\"><strong>关于新开<br>通勤快线的通告</strong></p><p>" + kPara1 + "</p></div>"),
         "关于新开通勤快线的通告"},
        {"no heading anywhere: the <title> without its site suffix",
         page("三条通勤快线下月开通 - 滨江新闻网", text), "三条通勤快线下月开通"},
    };
    // The page is UTF-8, so `want` is compared byte for byte with the title found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(findArticle(c.page, "", kUtf8).title, c.want);
    }
}

// bytes::gbk turns the UTF-8 literal into GBK bytes. The page carries no charset declaration, so
// pageCharset has to tell GBK from the bytes alone.
TEST(AutofindCharset, GbkPageWithoutDeclaration) {
    const std::string gbkPage = bytes::gbk(u8"<html><head><title>三条通勤快线下月开通</title></head><body><h1>三条通勤快线下月开通</h1>"
                                           u8"<div><p>记者从市交通运输局获悉，本市将于下月起新开通三条通勤快线。</p>"
                                           u8"<p>新线路全部采用纯电动公交车，高峰时段发车间隔不超过八分钟。</p></div></body></html>");
    // ASSERT stops the test here, since the findArticle checks below mean nothing if detection
    // already failed.
    ASSERT_EQ(pageCharset(gbkPage), PageCharset::Gbk);
    const auto found = findArticle(gbkPage, "", kGbk);
    // With kGbk the title comes back in GBK bytes, so the expectation is converted the same way.
    EXPECT_EQ(found.title, bytes::gbk(u8"三条通勤快线下月开通"));
    EXPECT_NE(found.bodyHtml.find(bytes::gbk(u8"新线路全部采用纯电动公交车")), std::string::npos);

    // A broken byte early in the page loses nothing after it.
    const std::string broken = gbkPage.substr(0, 30) + "\xFF" + gbkPage.substr(30);
    // The prefix "<html><head><title>" is 19 bytes, so offset 30 lies 11 bytes into the GBK title
    // and falls between the two bytes of its sixth character. The paragraph after it must still be
    // found whole.
    EXPECT_NE(findArticle(broken, "", kGbk).bodyHtml.find(bytes::gbk(u8"发车间隔不超过八分钟")), std::string::npos);
}

// The meta label claims gb2312 but the bytes are UTF-8. Detection follows the bytes, and the body
// must keep the original bytes.
TEST(AutofindCharset, Utf8PageKeepsItsBytesWhateverItsOldLabelSays) {
    const std::string utf8Page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                                 "<title>三条通勤快线下月开通</title></head><body><h1>三条通勤快线下月开通</h1><div><p>" +
                                 kPara1 + "</p><p>" + kPara2 + "&nbsp;&amp;</p></div></body></html>";
    ASSERT_EQ(pageCharset(utf8Page), PageCharset::Utf8);
    const auto found = findArticle(utf8Page, "", kUtf8);
    EXPECT_EQ(found.title, "三条通勤快线下月开通");
    // "&nbsp;&amp;" must survive as written, not decoded into characters.
    EXPECT_NE(found.bodyHtml.find(kPara2 + "&nbsp;&amp;"), std::string::npos);
}

// `here` is the page address that relative hrefs resolve against, and whose host decides what
// counts as the same site.
TEST(AutofindNextPage, FollowsTheLinkTextOnTheSameSite) {
    const std::string here = "http://www.example.com/news/2024/0301/88.html";
    struct Case {
        const char* links;
        std::string address;
        std::string want;
    };
    // The first case resolves to 88_2.html because the "javascript:" link is passed over for the
    // second link. "../0302/" resolves to a sibling directory, giving 0302/88_2.html. "下页 >>" and
    // "后一页" also count as next-page text.
    const Case cases[] = {
        {"<a class=\"next\" href=\"javascript:void(0)\">下一页</a> <a href=\"88_2.html\">下一页</a>", here,
         "http://www.example.com/news/2024/0301/88_2.html"},
        {"<a href=\"/news/2024/0301/88_2.html\">[下一页]</a>", here, "http://www.example.com/news/2024/0301/88_2.html"},
        {"<a href=\"../0302/88_2.html\">下页 &gt;&gt;</a>", here, "http://www.example.com/news/2024/0302/88_2.html"},
        {"<a href=\"88_2.html\">后一页</a>", here, "http://www.example.com/news/2024/0301/88_2.html"},
        {"<a class=\"下一页\" href=\"88_2.html\">2</a>", here, ""},
        {"<a title=\"下一页\" href=\"88_2.html\">›</a> <span class=\"x\">下一页</span>", here, ""},
        {"<a href=\"#\">下一页</a> <a href=\"#p2\">下一页</a>", here, ""},
        {"<a href=\"javascript:goPage(2)\">下一页</a>", here, ""},
        {"<a href=\"http://ads.example.net/x.html\">下一页</a>", here, ""},
        {"<a href=\"88.html\">下一页</a>", here, ""},
        {"<a href=\"88_2.html\">下一页</a>", "", ""},
        {"<a href=\"88_2.html\">下一页查看更多精彩内容</a>", here, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.links);
        const std::string html = page("第一页", "<div><p>" + kPara1 + "</p></div><div class=\"pages\">" + c.links + "</div>");
        // The standalone finder and findArticle's nextPage field must give the same answer for
        // each case.
        EXPECT_EQ(findNextPageLink(html, c.address, kUtf8), c.want);
        EXPECT_EQ(findArticle(html, c.address, kUtf8).nextPage, c.want);
    }
}

// Only the link text is GBK; the expected address is plain ASCII, which is the same in both
// encodings.
TEST(AutofindNextPage, GbkPageAnswersInGbk) {
    const std::string gbkPage = bytes::gbk(u8"<html><body><p>正文第一页，内容很长。</p><a href=\"p2.html\">下一页</a></body></html>");
    EXPECT_EQ(findNextPageLink(gbkPage, "http://a.example.com/x/p1.html", kGbk), "http://a.example.com/x/p2.html");
}

// Lazy-loaded images must come out with a `src` that the browser can load.
TEST(AutofindImages, LazyImagesGetALoadableSource) {
    struct Case {
        const char* img;
        const char* want;
    };
    // A placeholder src, or a data: URI, is replaced by data-original, data-src or real_src. A
    // missing src is filled from data-src. A real src is kept even when data-src names a larger
    // image.
    const Case cases[] = {
        {"<img src=\"/s/loading.gif\" data-original=\"/u/a.jpg\">", "src=\"/u/a.jpg\""},
        {"<img data-src=\"/u/b.jpg\" alt=\"b\">", "src=\"/u/b.jpg\""},
        {"<img src=\"data:image/gif;base64,R0lGOD\" real_src=\"/u/c.jpg\">", "src=\"/u/c.jpg\""},
        {"<img src=\"/u/d.jpg\" data-src=\"/u/d-big.jpg\">", "src=\"/u/d.jpg\""},
        {"<img src=\"/s/p.png\" data-original=\"/u/e1.jpg\"><img src=\"/s/p.png\" data-original=\"/u/e2.jpg\">",
         "src=\"/u/e2.jpg\""},
        {"<img src=\"/u/f.jpg\">", "src=\"/u/f.jpg\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.img);
        // The image sits in its own paragraph between two article paragraphs, so it falls inside
        // the block taken as the body.
        const std::string html = page("图片", "<h1>图片新闻一组</h1><div><p>" + kPara1 + "</p><p>" + c.img + "</p><p>" + kPara2 + "</p></div>");
        EXPECT_NE(findArticle(html, "", kUtf8).bodyHtml.find(c.want), std::string::npos);
    }
}

TEST(AutofindInput, BadPagesNeverBreakIt) {
    // 3000 rounds of "<div><font>x" leave 6000 unclosed elements, deep enough to catch parsing or
    // scoring that recurses once per level.
    std::string deep = "<html><body>";
    for (int i = 0; i < 3000; ++i) deep += "<div><font>x";
    deep += "<p>" + kPara1 + "</p>";
    // "\xFF\xFE" is invalid UTF-8 inside a page that declares UTF-8.
    const std::string invalidUtf8 = "<meta charset=\"utf-8\"><h1>标题</h1><p>" + kPara1 + "\xFF\xFE" + kPara2 + "</p>";
    // The NUL is built with std::string(1, '\0') because a NUL inside a literal would end it
    // there.
    const std::string withNul = std::string("<p>") + kPara1 + std::string(1, '\0') + kPara2 + "</p>";
    const std::string cases[] = {"", "   ", "no markup at all", "<html>", std::string(3, '\0'), "<p><p><p></p>", deep,
                                 invalidUtf8, withNul, "<title>" + std::string(10000, 'x') + "</title>"};
    // Every bad page is tried in both encodings; the only requirement is that nothing throws.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.substr(0, 40));
        EXPECT_NO_THROW(findArticle(c, "http://a.example.com/", kUtf8));
        EXPECT_NO_THROW(findArticle(c, "http://a.example.com/", kGbk));
    }
    // An empty page gives an empty body, not an error.
    EXPECT_EQ(findArticle("", "", kUtf8).bodyHtml, "");
    // Depth alone must not hide the text: the paragraph at the bottom of the 6000 levels is still
    // found.
    EXPECT_NE(findArticle(deep, "", kUtf8).bodyHtml.find(kPara1), std::string::npos);
}

// Pages written after the layouts of many kinds of sites: 2003-2006 table layouts in GBK (with
// and without a declaration), pages without <title> or whose <title> names only the site or
// the column, comment threads, forum threads, teaser lists, side bars and site maps.
TEST(AutofindPages, VariedSites) {
    // `next` defaults to empty, so only a case that sets it (lazy-next.html) expects a next page.
    struct Case {
        const char* file;
        const char* title;
        std::vector<std::string> has, lacks;
        const char* next = "";
    };
    const Case cases[] = {
        {"old-table-gbk.html", "我市召开春季农业生产工作会议", {"3月12日上午，清河县召开春季农业生", "镇要把春耕生产作为当前的头等大事来抓，及", "的实际困难，为全年农业丰收打下坚实基础。"}, {"栏目导航", "最新公告", "相关文章", "版权所有", "县人大常委会开展执法检查"}},
        {"no-title-gbk.html", "县住建局开展建设工程招标投标专项整治", {"为进一步规范全县建设工程招标投标活动", "围标串标、转包挂靠、评标专家违规打分等突", "在十五个工作日内予以核实并反馈处理结果。"}, {"工作动态", "您现在的位置", "技术支持", "县领导调研重点项目建设"}},
        {"logo-h1.html", "市图书馆新馆今起向市民开放", {"4月20日，市图书馆新馆正式向市民开", "馆馆藏图书达到一百二十万册，并引进了自助", "并定期举办讲座、展览和亲子阅读活动。"}, {"相关阅读", "版权所有", "城市书房增至四十家", "滨江日报社"}},
        {"comments-wrapper.html", "南湖区志愿服务队上门为独居老人检修电器", {"本报讯（记者 林晓雯）连日来，南湖区", "今年八十二岁，老伴去世后一直独自生活。他", "需求清单，让服务更加精准、更有温度。"}, {"相关新闻", "网友评论", "说得太对了，我们小区也有", "热点排行", "分享到"}},
        {"short-beside-comments.html", "本市下月新开三条通勤快线", {"记者从市交通运输局获悉，为缓解早", "八折优惠，换乘地铁还能再减一元。"}, {"网友留言", "请问志愿服务队怎么报", "免责声明"}},
        {"stray-html.html", "一季度规模以上工业增加值同比增长6.1%", {"国家统计局今天发布数据显示，一季度全", "业增加值增长百分之九点二，明显快于全部规", "一阶段要继续巩固经济回升向好的基础。"}, {"热门文章", "主办单位", "我县启动城乡环境卫生整治月活动"}},
        {"split-article.html", "市税务局“非接触式”办税清单惠及六万余户", {"今年以来，市税务局持续优化纳税服务，", "人介绍，下一步将继续推进发票电子化改革，", "体六万余户，有力支持了企业复工复产。"}, {"推荐阅读", "排行榜", "版权所有"}},
        {"blog-gbk.html", "带孩子去山里看采茶", {"上周末我们一家去了趟山里的老茶园", "，铁锅烧到两百多度，师傅徒手翻炒，满屋都", "里看十集纪录片都更让她记得住吧。"}, {"最新日志", "友情链接", "茶客", "我家老人也独居，看了"}},
        {"teaser-list.html", "一季度工业增长数据发布", {"国家统计局今天发布数据显示，一季", "段要继续巩固经济回升向好的基础。"}, {"推荐阅读", "全县安全生产工作会议召开"}},
        {"styled-headline.html", "市政务服务中心推出延时服务", {"今年以来，市税务局持续优化纳税服务，", "化试点范围，让纳税人少跑腿、好办事。"}, {"工作动态", "当前位置", "关于做好2004年度防汛工作的通知"}},
        {"gov-meta.html", "关于开展2023年度农村危房改造工作的通知", {"为进一步规范全县建设工程招标投标活动", "业主单位要切实履行主体责任，招标文件不得", "五个工作日内予以核实并反馈处理结果。"}, {"索引号", "发布机构", "网站标识码", "您当前所在的位置"}},
        {"lazy-next.html", "新馆开放首日读者排起长队", {"4月20日，市图书馆新馆正式向市民开", "孩子最喜欢的绘本区还有专门的故事角。", "src=\"/upload/2023/0420/a1.jpg\"", "src=\"/upload/2023/0420/a2.jpg\"", "src=\"/upload/2023/0420/a3.jpg\""}, {"版权所有", "src=\"/static/grey.gif\""}, "http://www.example.com/city/2023/0420/88_2.html"},
        {"title-differs.html", "高技术制造业增长9.2%，装备制造业贡献超四成", {"国家统计局今天发布数据显示，一季", "高技术制造业增加值增长百分之九点二，明显", "段要继续巩固经济回升向好的基础。"}, {"热门", "经济观察记者", "县政府召开第十二次常务会议"}},
        {"short-cell-gbk.html", "县农业局召开党风廉政建设工作会议", {"县农业局召开党风廉政建设工作会议，传达", "推动各项农业工作落实"}, {"单位简介", "事业单位", "版权所有"}},
        {"headline-in-block.html", "关于进一步加强城市道路挖掘管理的通告", {"未经批准，任何单位和个人不得擅自挖掘", "缴纳道路挖掘修复费"}, {"打印", "主办"}},
        {"plain-cell-no-title-gbk.html", "我校举行第三届校园艺术节闭幕式", {"为丰富校园文化生活，培养学生的艺术素", "节历时一个月，共开展了书画比赛、摄影展览", "台，让校园成为孩子们健康成长的乐园。"}, {"学校新闻", "版权所有", "我县启动城乡环境卫生整治月活动"}},
        {"title-site-plain-gbk.html", "第三届校园艺术节圆满落幕", {"为丰富校园文化生活，培养学生的艺术素", "台，让校园成为孩子们健康成长的乐园。"}, {"通知公告", "友情链接", "Copyright"}},
        {"forum-thread.html", "八年老电脑换固态硬盘后重获新生", {"楼主按：上个月把家里那台用了八年", "的机械硬盘读写很慢，换成一块二百多块钱的", "可以在下面回帖，我看到都会回复。"}, {"感谢楼主分享，我家也有一", "楼主写得很详细，收藏了。", "数码老张"}},
        {"figures-sitemap.html", "一季度全市经济运行情况", {"国家统计局今天发布数据显示，一季", "社会消费品零售总额", "段要继续巩固经济回升向好的基础。"}, {"栏目14", "主办", "全县教育工作会议召开"}},
        {"article-aside.html", "南湖区“时间银行”志愿服务试点启动", {"本报讯（记者 林晓雯）连日来，南", "队由四十余名退休电工和在校大学生组成，每", "清单，让服务更加精准、更有温度。"}, {"版权所有"}},
        {"headline-thrice.html", "市政务服务中心推出延时服务", {"今年以来，市税务局持续优化纳税服务，", "体六万余户，有力支持了企业复工复产。"}, {"相关新闻", "市民之家周末也能办事"}},
        {"one-cell-gbk.html", "我县召开2005年防汛抗旱工作会议", {"3月12日上午，清河县召开春季农业生", "际困难，为全年农业丰收打下坚实基础。"}, {"站内搜索", "版权所有"}},
        {"linked-text.html", "清河县历史沿革与行政区划变迁概述", {"镇要把春耕生产作为当前的头等大事来抓，及", "际困难，为全年农业丰收打下坚实基础。"}, {"目录", "分类"}},
        {"lead-paragraph.html", "三条通勤快线下月开通 北部新区到老城区只需二十分钟", {"导语：下月起，北部新区", "八折优惠，换乘地铁还能再减一元。", "万余户，有力支持了企业复工复产。"}, {"热点推荐", "责任编辑", "我县启动城乡环境卫生整治月活动"}},
        {"summary-box.html", "本市下月新开三条通勤快线", {"记者从市交通运输局获悉，为缓解早", "成申报，平均办理时间缩短了一半。"}, {"评论", "支持！这种好事应该多"}},
    };
    // SCOPED_TRACE names the failing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string pageBytes = files::readOrThrow(kPages + c.file);
        // The encoding flag passed below comes from pageCharset, so the GBK pages, with or without
        // a declaration, also test detection.
        const PageCharset charset = pageCharset(pageBytes);
        const auto found =
            findArticle(pageBytes, "http://www.example.com/city/2023/0420/88.html", charset == PageCharset::Utf8);
        // Results come back in the page's encoding, so GBK results are converted to UTF-8 to
        // compare with the UTF-8 literals in the cases.
        const auto utf8 = [&](const std::string& text) {
            return charset == PageCharset::Utf8 ? text : bytes::gbkToUtf8(text);
        };
        EXPECT_EQ(utf8(found.title), c.title);
        const std::string body = utf8(found.bodyHtml);
        for (const auto& text : c.has) EXPECT_NE(body.find(text), std::string::npos) << text;
        for (const auto& text : c.lacks) EXPECT_EQ(body.find(text), std::string::npos) << text;
        // Every page without a `next` must report an empty next-page address.
        EXPECT_EQ(found.nextPage, c.next);
    }
}

}  // namespace
