// The article writer: pages, source copies, list files, next pages and the file names it makes.
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "state/appcontext.h"
#include "fakebrowser.h"
#include "fakehost.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

using bytes::gbk;

namespace {

// Stored as GBK with LF line ends and written to inifile/model.htm in SetUp. The expected page in
// ThreePageArticleIsWrittenOnceWhenItEnds shows what the writer does with it: both title
// placeholders take the page title, the body placeholder takes the collected bodies, and every LF
// becomes CRLF.
const std::string kTemplate = gbk(
    u8"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
    u8"<title>vktitle</title></head>\n<body><h1>vk文章标题</h1>\nvk正文内容\n</body></html>\n");

// Builds a minimal page with the title in an h1 of class t and the body in a div of class content.
// Whatever is in extra goes after that div, which is where the tests put next-page links.
std::string articlePage(const std::string& title, const std::string& body, const std::string& extra = "") {
    return "<html><body><h1 class=t>" + title + "</h1><div class=\"content\">" + body + "</div>" + extra +
           "</body></html>";
}

// /proc/self/io counts the bytes this process hands to write().
long long bytesWritten() {
    std::ifstream io("/proc/self/io");
    // rfind with position 0 matches only at the start of a line, so only the wchar: line is
    // parsed.
    for (std::string line; std::getline(io, line);)
        if (line.rfind("wchar:", 0) == 0) return std::atoll(line.c_str() + 6);
    // Returns -1 when the file cannot be read or has no wchar line.
    // LongNextPageChainWritesItsArticleOnce turns that into an assertion failure instead of
    // measuring nothing.
    return -1;
}

// Each test gets a fresh scratch folder with app/ and out/ under it, a template, a fake host and
// browser wired into ctx, and an import list holding only its header line.
class ArticleWriter : public ::testing::Test {
protected:
    void SetUp() override {
        // Both paths end in a slash because the tests build file paths by appending names to them.
        app = scratch.path() + "app/";
        out = scratch.path() + "out/";
        // The template has to exist before any clwebnl call.
        // MissingTemplateOrUnwritableFolderIsAnErrorAndLeavesNoHalfFile removes it and expects a
        // throw.
        files::writeWhole(app + "inifile/model.htm", kTemplate);
        ctx.host = &host;
        ctx.WebBrowser2 = &browser;
        // The app and data folders are the same, which is why
        // EmptyOutputFolderBecomesTheDataFolderBesideTheProgram expects the default output folder
        // under app.
        ctx.folders.appFolder = ctx.folders.dataFolder = app;
        ctx.settings.Edit3 = out;
        ctx.settings.RadioButton3 = false;
        ctx.settings.RadioButton4 = true;
        // This matches the start of the h1 tag that articlePage emits.
        ctx.settings.Edit33 = "<h1 ";
        // Both list names are GBK bytes, so they are the same byte strings as the names of the
        // files in out.
        importList = out + gbk(u8"导入文件列表.txt");
        failedList = out + gbk(u8"不能成功导入的文件.txt");
        ctx.article.importListPath = importList;
        ctx.article.failedListPath = failedList;
        // The list starts with its header and CRLF. Later checks compare the whole file, so every
        // entry must follow this line.
        files::writeWhole(importList, kHeader + "\r\n");
    }

    void startArticle(const std::string& address) {
        // The article left open by an earlier step is finished first, because the writer only
        // writes an article when it ends; only after that is the state reset.
        finishArticle(ctx);
        ctx.article.currentAddress = address;
        // currentAddress moves on with each page, while articleAddress keeps the first page's
        // address; that address is the one shown in the source note.
        ctx.article.articleAddress = address;
        ctx.article.articleText.clear();
        ctx.article.pageCounter = 1;
    }
    // One article as the run follows it: pages by address, until the writer ends it.
    std::vector<std::string> follow(const std::string& first, const std::map<std::string, std::string>& pages,
                                    size_t limit = 50) {
        std::vector<std::string> visited;
        startArticle(first);
        std::string address = first;
        // limit bounds a chain that never returns an empty result or "no".
        while (visited.size() < limit) {
            visited.push_back(address);
            const auto page = pages.find(address);
            // An address missing from the map passes empty text, which makes clwebnl take the page
            // from the fake browser instead.
            const std::string result = clwebnl(ctx, 0, "", page == pages.end() ? "" : page->second, 0);
            // Any other result is the address of the next page.
            if (result.empty() || result == "no") break;
            address = result;
            // The caller, not clwebnl, moves currentAddress on and adds one to the counter, just
            // as the run does.
            ctx.article.currentAddress = result;
            ctx.article.pageCounter += 1;
        }
        return visited;
    }
    // A missing file reads as "<missing>", so a comparison fails with a visible value instead of
    // matching empty content.
    std::string read(const std::string& path) { return files::read(path).value_or("<missing>"); }
    // Every file of the output folder but the list and the source copies, by name.
    std::map<std::string, std::string> articleFiles() {
        std::map<std::string, std::string> found;
        // directory_iterator does not descend, so the source-copy subfolder is skipped, and the
        // .htm filter skips the .txt lists.
        for (const auto& e : std::filesystem::directory_iterator(files::fsName(out)))
            if (e.is_regular_file() && e.path().extension() == ".htm")
                found[e.path().filename().string()] = read(files::fromFsName(e.path().string()));
        return found;
    }
    // The test template filled as an article page in GBK.
    std::string filled(const std::string& title, const std::string& text) {
        // This is kTemplate with CRLF line ends and its placeholders filled. It has no
        // source-address PRE block, which appears only when CheckBox9 is set.
        return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
               "<title>" + title + "</title></head>\r\n<body><h1>" + title + "</h1>\r\n" + text + "\r\n</body></html>\r\n";
    }
    // Each page's body is wrapped in its own vkcontent div, followed by CRLF, in page order.
    static std::string bodyOf(const std::string& text) { return "<div id=vkcontent>" + text + "\r\n</div>"; }

    const std::string kHeader = gbk(u8"澄岳文编软件导入文件列表");
    ScratchFolder scratch;
    FakeHost host;
    FakeBrowser browser;
    AppContext ctx;
    std::string app, out, importList, failedList;
};

}  // namespace

TEST_F(ArticleWriter, ThreePageArticleIsWrittenOnceWhenItEnds) {
    // With CheckBox9 set, the PRE block holding the first page's address is added after the
    // bodies.
    ctx.settings.CheckBox9 = true;
    const std::string base = "http://www.a.com/news/100";
    const std::map<std::string, std::string> pages = {
        {base + ".htm", articlePage("T", "one", "<a href=\"100_2.htm\">2</a>")},
        {base + "_2.htm", articlePage("T", "two", "<a href=\"100_3.htm\">3</a>")},
        {base + "_3.htm", articlePage("T", "three")},
    };
    // The file is named from the last segment of the first page's address.
    const std::string articleFile = out + "100.htm";
    startArticle(base + ".htm");
    // The numbered link 100_2.htm is resolved against the directory of the current address.
    EXPECT_EQ(clwebnl(ctx, 0, "", pages.at(base + ".htm"), 0), base + "_2.htm");
    // clwebnl itself moved the counter from 1 to 2; the test then sets 3, as the run's own
    // increment would.
    EXPECT_EQ(ctx.article.pageCounter, 2);
    ctx.article.currentAddress = base + "_2.htm";
    ctx.article.pageCounter = 3;
    EXPECT_EQ(clwebnl(ctx, 0, "", pages.at(base + "_2.htm"), 0), base + "_3.htm");
    // Listed from its first page on, written only when it ends.
    EXPECT_EQ(read(importList), kHeader + "\r\n" + articleFile + "\r\n");
    // Two pages have been processed, yet only the list entry exists and no article file yet.
    EXPECT_FALSE(files::exists(articleFile));

    ctx.article.currentAddress = base + "_3.htm";
    ctx.article.pageCounter = 4;
    // The last page has no next link, so the empty result ends the article and the file is written
    // now.
    EXPECT_EQ(clwebnl(ctx, 0, "", pages.at(base + "_3.htm"), 0), "");
    // All three bodies appear in order. The source note names the _1 address taken from
    // articleAddress, not the _3 address that was current.
    EXPECT_EQ(read(articleFile),
              gbk(u8"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                  u8"<title>T</title></head>\r\n<body><h1>T</h1>\r\n"
                  u8"<div id=vkcontent>one\r\n</div><div id=vkcontent>two\r\n</div><div id=vkcontent>three\r\n</div>"
                  u8"<PRE id=\"vuvivove\">原文网址:<a href=\"http://www.a.com/news/100.htm\" target=\"_blank\">"
                  u8"http://www.a.com/news/100.htm</PRE>\r\n</body></html>\r\n"));
    // Ending the article does not list its path a second time.
    EXPECT_EQ(read(importList), kHeader + "\r\n" + articleFile + "\r\n");
    // Each page keeps a source copy under 源文件, with ~1 added before the extension.
    for (const char* copy : {"100~1.htm", "100_2~1.htm", "100_3~1.htm"})
        EXPECT_TRUE(files::isFile(out + gbk(u8"源文件/") + copy)) << copy;
}

// Each path an article's pages name holds what the last page naming it wrote, as if every
// page had written its path at once: later titles naming other files, a page without the
// required text ending the article, the stop box, a page without a body, the run moving on.
TEST_F(ArticleWriter, EveryArticleEndLeavesThePagesEachPathLastHeld) {
    const std::string next = gbk(u8"\">下一页</a>");
    // Both links are relative query links and carry the next-page link text.
    const std::string link2 = "<a href=\"show.asp?id=1&p=2" + next, link3 = "<a href=\"show.asp?id=1&p=3" + next;
    const std::string first = "http://a.com/show.asp?id=1";
    struct Page { std::string title, body, more; };
    struct Case {
        const char* what;
        std::string required;
        std::vector<Page> pages;
        // The hook receives the 1-based number of the page about to be handed over.
        std::function<void(int page)> before;  // what happens before a page is handed over
        std::map<std::string, std::string> want;
    };
    // In the first case the text accumulates while the title picks the file. Page 1 writes
    // First.htm with "one", page 2 writes Second.htm with "one two", and page 3 writes First.htm
    // again with all three, so each file holds its last writer's text.
    const Case cases[] = {
        {"titles naming other files", "",
         {{"First", "one", link2}, {"Second", "two", link3}, {"First", "three", ""}},
         nullptr,
         {{"First.htm", filled("First", bodyOf("one") + bodyOf("two") + bodyOf("three"))},
          {"Second.htm", filled("Second", bodyOf("one") + bodyOf("two"))}}},
        {"a later page without the required text", "MUST",
         {{"MUST first", "one", link2}, {"Second", "two", link3}, {"Third", "three", ""}},
         nullptr,
         {{"MUST first.htm", filled("MUST first", bodyOf("one"))}}},
        {"stop box after the first page", "",
         {{"First", "one", link2}, {"Second", "two", link3}},
         [&](int page) { ctx.window.CheckBox2 = page == 2; },
         {{"First.htm", filled("First", bodyOf("one"))}}},
        {"a later page without a body", "",
         {{"First", "one", link2}, {"Second", "", link3}},
         nullptr,
         {{"First.htm", filled("First", bodyOf("one"))}}},
        {"the run moves on after a failed page", "",
         {{"First", "one", link2}, {"Second", "two", link3}},
         [&](int page) {
             // This finishes the article at page 1. In the expected files, page 2's body then goes
             // to other.htm, named after the new address rather than the title Second.
             if (page == 2) startArticle("http://a.com/other.htm");  // the next link of the list
         },
         {{"First.htm", filled("First", bodyOf("one"))}, {"other.htm", filled("Second", bodyOf("two"))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing out for each case leaves articleFiles only this case's files.
        std::filesystem::remove_all(files::fsName(out));
        ctx.settings.Edit2 = c.required;
        ctx.window.CheckBox2 = false;
        startArticle(first);
        for (size_t i = 0; i < c.pages.size(); ++i) {
            // The hook runs before the page is handed over, so the stop box is already set when
            // page 2 arrives.
            if (c.before) c.before(int(i) + 1);
            const Page& p = c.pages[i];
            const std::string result = clwebnl(ctx, 0, "", articlePage(p.title, p.body, p.more), 0);
            if (result.empty() || result == "no") break;
            ctx.article.currentAddress = result;
            ctx.article.pageCounter += 1;
        }
        // This ends whatever is still pending, so the files on disk can be compared with want.
        finishArticle(ctx);
        EXPECT_EQ(articleFiles(), c.want);
    }
    // Clears the stop box that the third case left set.
    ctx.window.CheckBox2 = false;
}

TEST_F(ArticleWriter, LongNextPageChainWritesItsArticleOnce) {
    const std::string next = gbk(u8"\">下一页</a>");
    // With 4000 bytes per page and 200 pages, the finished article holds at least 800000 body
    // bytes.
    const std::string body(4000, 'x');
    constexpr int kPages = 200;
    startArticle("http://a.com/n/p1.htm");
    // Counting starts after startArticle, so only clwebnl's own writes are measured.
    const long long before = bytesWritten();
    ASSERT_GE(before, 0);
    int pages = 0;
    // The bound kPages + 1 stops a chain that never ends, and the assertion below then catches the
    // extra page.
    for (std::string result = "go"; !result.empty() && result != "no" && pages < kPages + 1;) {
        ++pages;
        // Only the last page has no next link, so the chain should end exactly at page 200.
        const std::string more = pages < kPages ? "<a href=\"p" + std::to_string(pages + 1) + ".htm" + next : "";
        result = clwebnl(ctx, 0, "", articlePage("T", body, more), 0);
        // Each next link is relative (p2.htm, p3.htm, and so on), resolved against the current
        // address.
        ctx.article.currentAddress = result;
        ctx.article.pageCounter += 1;
    }
    const long long written = bytesWritten() - before;
    ASSERT_EQ(pages, kPages);
    // The source copies and the article page, with room for the list; not the article once per page.
    const long long article = files::size(out + "p1.htm");
    EXPECT_GE(article, kPages * 4000);
    // Rewriting the whole article on every page would write about 4000 × (1 + 2 + … + 200) = 80.4
    // MB. The bound here is under 2.4 MB, which leaves room for the source copies and one article
    // write.
    EXPECT_LT(written, 3 * article);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with __SANITIZE_ADDRESS__, while Clang reports it through
// __has_feature.
#define CHENGYUE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHENGYUE_ASAN 1
#endif
#endif

// A field of /proc/self/status in kB.
long long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
    // Returns -1 when the field is absent.
    return -1;
}

TEST_F(ArticleWriter, AHugePageCostsASmallMultipleOfItsSizeInMemory) {
#ifdef CHENGYUE_ASAN
    // Freed blocks stay out of reuse under the sanitizer, so the peak would measure the sanitizer
    // rather than the writer.
    GTEST_SKIP() << "the address sanitizer keeps freed memory";
#else
    // Above the allocator's largest threshold, so every big buffer is mapped and unmapped as it goes.
    constexpr size_t kPageBytes = 40 << 20;
    const std::string paragraph = gbk(u8"<p>记者从有关部门获悉，全市经济运行总体平稳。</p>\n");
    // Reserving the full size up front avoids doubling reallocations while the page is built.
    std::string body;
    body.reserve(kPageBytes);
    while (body.size() < kPageBytes) body += paragraph;
    std::string page = articlePage("Huge", body);
    // Swapping with an empty string releases the body's buffer, so it does not count toward the
    // baseline.
    std::string().swap(body);
    startArticle("http://a.com/n/huge.htm");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak mark starts again from here
    // The baseline is the resident size after the page has been built.
    const long long before = statusKb("VmRSS");
    // Moving the page in means the test itself holds no second copy while clwebnl runs.
    EXPECT_EQ(clwebnl(ctx, 0, "", std::move(page), 0), "");
    // VmHWM and VmRSS are in kB, so multiplying by 1024 gives the peak growth in bytes.
    const long long grew = (statusKb("VmHWM") - before) * 1024;
    // Integer division by 1 MiB gives 40 as long as the template and note add less than 1 MiB to
    // the 40 MiB body.
    EXPECT_EQ(files::size(out + "huge.htm") / (1 << 20), 40);
    // A peak below 120 MiB allows less than three full copies of the page.
    EXPECT_LT(grew, 3 * (long long)kPageBytes) << "peak growth " << grew / (1 << 20) << " MB for a 40 MB page";
#endif
}

TEST_F(ArticleWriter, NextPageIsFoundByQueryMarkerByNumberOrByLinkText) {
    const std::string next = gbk(u8"\">下一页</a>");
    // counterAfter is the value clwebnl leaves in pageCounter after one call that starts from 1.
    struct Case { const char* what; std::string marker, address, extra, want; int counterAfter; };
    // Edit16 decides the search: a query marker looks for a link carrying it, "_" looks for a
    // numbered name or the link text, and an empty marker follows nothing. &amp; in an href is
    // unescaped, ?p=1 leaves the counter at 1, and links to the page itself or to javascript: give
    // an empty result.
    const Case cases[] = {
        {"query marker, escaped &", "&page=", "http://a.com/show.asp?id=5", "<a href=\"show.asp?id=5&amp;page=2\">",
         "http://a.com/show.asp?id=5&page=2", 2},
        {"query marker, counter kept", "?p=", "http://a.com/list/", "<a href=\"?p=1\">", "http://a.com/list/?p=1", 1},
        {"numbered", "_", "http://a.com/n/7.shtml", "<a href=\"7_2.shtml\">", "http://a.com/n/7_2.shtml", 2},
        {"link text, relative", "_", "http://a.com/n/7.htm", "<a href=\"p2.htm" + next, "http://a.com/n/p2.htm", 2},
        {"link text, dot slash", "_", "http://a.com/n/7.htm", "<a href=\"./x/p2.htm" + next, "http://a.com/n/x/p2.htm", 2},
        {"link text, rooted", "_", "http://a.com/n/7.htm", "<a href=\"/m/p2.htm" + next, "http://a.com/m/p2.htm", 2},
        {"link text, absolute", "_", "http://a.com/n/7.htm", "<a href=\"http://b.com/2.htm" + next, "http://b.com/2.htm", 2},
        {"link to itself", "_", "http://a.com/n/7.htm", "<a href=\"7.htm" + next, "", 2},
        {"script link", "_", "http://a.com/n/7.htm", "<a href=\"javascript:go('2')" + next, "", 2},
        {"no marker", "", "http://a.com/n/7.htm", "<a href=\"7_2.htm\"><a href=\"p2.htm" + next, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ctx.settings.Edit16 = c.marker;
        startArticle(c.address);
        EXPECT_EQ(clwebnl(ctx, 0, "", articlePage("T", "body", c.extra), 0), c.want);
        EXPECT_EQ(ctx.article.pageCounter, c.counterAfter);
    }
}

TEST(GetNextLink, TakesTheAddressBeforeTheNextPageText) {
    const std::string next = gbk(u8"\">下一页");
    struct Case { std::string page, want; };
    // The href must come from the anchor that ends in the next-page text. The first such anchor
    // wins (p3.htm, not p4.htm), values with parentheses or quotes are rejected, and previous-page
    // text is ignored.
    const Case cases[] = {
        {"<a href=\"p2.htm" + next + "</a>", "p2.htm"},
        {"<a href=\"p1.htm\">1</a><a href=\"p3.htm" + next + "</a><a href=\"p4.htm" + next, "p3.htm"},
        {"<a href=\"go(1+1)" + next, ""},
        {"<a href=\"it's" + next, ""},
        {next.substr(1), ""},
        {next, ""},
        {"<a href=\"p2.htm\">" + gbk(u8"上一页"), ""},
        // The address of the link, never a class name or another attribute value.
        {"<a href=\"p2.htm\" class=\"next" + next, "p2.htm"},
        {"<A HREF='p2.htm' title=\"next page" + next, "p2.htm"},
        {"<a id=n href=p2.htm class=\"next" + next, "p2.htm"},
        {"<a class=\"next" + next, ""},
        {"<span class=\"p2.htm" + next + "</span><a href=\"p3.htm" + next, "p3.htm"},
        {"<a href=\"p2.htm\">x</a><b class=\"p3" + next, ""},
        {"<a title=\"a\" href=\"p2.htm\">x</a><i class=\"p3" + next, ""},
        {"<a href=\"#\" class=\"next" + next, ""},
        {"<a href=\"JavaScript:go(2)" + next, ""},
        {"<a href=\"go('2')\" class=\"next" + next, ""},
    };
    // The page text is printed on failure, since the cases have no names.
    for (const auto& c : cases) EXPECT_EQ(getnextlink(c.page), c.want) << c.page;
}

TEST_F(ArticleWriter, PagesNamingEachOtherAsNextPageEndTheArticle) {
    const std::string next = gbk(u8"\">下一页</a>");
    const std::map<std::string, std::string> pages = {
        {"http://a.com/n/a.htm", articlePage("T", "page A", "<a href=\"b.htm" + next)},
        {"http://a.com/n/b.htm", articlePage("T", "page B", "<a href=\"A.htm" + next)},
    };
    EXPECT_EQ(follow("http://a.com/n/a.htm", pages), (std::vector<std::string>{"http://a.com/n/a.htm", "http://a.com/n/b.htm"}));

    // A page that always offers one more page ends at the bound.
    ctx.settings.Edit16 = "?page=";
    startArticle("http://a.com/list/");
    int calls = 0;
    std::string result;
    do {
        // Every page links to ?page= with the current counter, so the chain never ends by itself,
        // and only kMaxPagesPerArticle stops it.
        const std::string page = articlePage("T", "page x", "<a href=\"?page=" + std::to_string(ctx.article.pageCounter) + "\">");
        result = clwebnl(ctx, 0, "", page, 0);
        ++calls;
        ctx.article.currentAddress = result;
        ctx.article.pageCounter += 1;
    } while (!result.empty() && result != "no" && calls < 5000);
    EXPECT_EQ(size_t(calls), kMaxPagesPerArticle);
}

TEST_F(ArticleWriter, PageWithoutBodyIsRecordedAsFailedInCollectionRunsOnly) {
    startArticle("http://a.com/n/1.htm");
    // The page has no content div at all.
    EXPECT_EQ(clwebnl(ctx, 0, "", "<p>nothing here</p>", 1), "no");
    EXPECT_EQ(clwebnl(ctx, 0, "", "<div class=\"content\">a</div>", 0), "no");  // shorter than 4 bytes
    // Both failures go to the failed list under articleAddress, whichever last argument was
    // passed.
    EXPECT_EQ(read(failedList), "http://a.com/n/1.htm\r\nhttp://a.com/n/1.htm\r\n");
    // Two failures produce only one log line.
    EXPECT_EQ(host.logLines, std::vector<std::string>{gbk(u8"获取内容失败5：") + "http://a.com/n/1.htm"});
    // A source copy is kept even though the page failed.
    EXPECT_TRUE(files::isFile(out + gbk(u8"源文件/1~1.htm")));
    EXPECT_FALSE(files::exists(out + "1.htm"));
    EXPECT_EQ(read(importList), kHeader + "\r\n");

    const std::string source = scratch.path() + "src~1.htm";
    files::writeWhole(source, "<p>nothing</p>");
    startArticle(source);
    // With a second argument of 1 and a source path, a failure adds nothing to the log or the
    // failed list.
    EXPECT_EQ(clwebnl(ctx, 1, source, "", 1), "no");
    EXPECT_EQ(host.logLines.size(), 1u);
    EXPECT_EQ(read(failedList), "http://a.com/n/1.htm\r\nhttp://a.com/n/1.htm\r\n");
}

TEST_F(ArticleWriter, StopBoxEndsTheCallBeforeAnythingIsWritten) {
    ctx.window.CheckBox2 = true;
    startArticle("http://a.com/n/1.htm");
    // The call returns empty without writing the source folder, the article, or any list entry.
    EXPECT_EQ(clwebnl(ctx, 0, "", articlePage("T", "body"), 1), "");
    EXPECT_FALSE(files::exists(out + gbk(u8"源文件")));
    EXPECT_FALSE(files::exists(out + "1.htm"));
}

TEST_F(ArticleWriter, PageComesFromTheCollectionBrowserWhenNoTextIsGiven) {
    // The page is stored under the fake browser's current location, so an empty text argument
    // reads it from there.
    browser.pages[browser.location()] = articlePage("Browser", "from the browser");
    startArticle("http://a.com/n/5.htm");
    EXPECT_EQ(clwebnl(ctx, 0, "", "", 1), "");
    EXPECT_NE(read(out + "5.htm").find("from the browser"), std::string::npos);
}

TEST(PageCharset, DeclaredUtf8OrUndeclaredUtf8BytesMakeAUtf8Page) {
    // u8 literals are char8_t in C++20, so the bytes are reinterpreted as char.
    const std::string utf8Text = reinterpret_cast<const char*>(u8"中文正文");
    const std::string gbkText = gbk(u8"中文正文");
    struct Case { const char* what; std::string page; PageCharset want; };
    // A utf-8 declaration wins even over GBK bytes, but a gb2312 label gives way to valid UTF-8
    // bytes. Undeclared ASCII counts as GBK, and charset attributes outside meta tags are ignored.
    const Case cases[] = {
        {"content declaration", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + gbkText,
         PageCharset::Utf8},
        {"meta charset quoted", "<meta charset=\"utf-8\">" + utf8Text, PageCharset::Utf8},
        {"meta charset bare, capitals", "<META CHARSET=UTF-8>" + utf8Text, PageCharset::Utf8},
        {"utf8 spelling", "<meta charset='utf8' />" + utf8Text, PageCharset::Utf8},
        {"no declaration, UTF-8 bytes", "<p>" + utf8Text + "</p>", PageCharset::Utf8},
        {"no declaration, GBK bytes", "<p>" + gbkText + "</p>", PageCharset::Gbk},
        {"no declaration, ASCII", "<p>text</p>", PageCharset::Gbk},
        {"gb2312, GBK bytes", "<meta content=\"text/html; charset=gb2312\">" + gbkText, PageCharset::Gbk},
        {"gb2312 label over UTF-8 bytes", "<meta content=\"text/html; charset=gb2312\">" + utf8Text, PageCharset::Utf8},
        {"first declaration wins", "<meta charset=\"gbk\"><meta charset=\"utf-8\">" + gbkText, PageCharset::Gbk},
        {"charset outside a meta tag", "<script charset=\"utf-8\" src=a.js></script>" + gbkText, PageCharset::Gbk},
        {"cut UTF-8 sequence", "<p>" + utf8Text.substr(0, 4) + "</p>", PageCharset::Gbk},
    };
    for (const auto& c : cases) EXPECT_EQ(pageCharset(c.page), c.want) << c.what;
}

TEST_F(ArticleWriter, Utf8PagesGetUtf8LiteralsAndAUtf8Template) {
    const auto u8s = [](std::u8string_view t) { return std::string(reinterpret_cast<const char*>(t.data()), t.size()); };
    // The template is GBK even for UTF-8 pages, so its literal text has to be converted for those
    // pages.
    files::writeWhole(app + "inifile/model.htm",
                      gbk(u8"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                          u8"<title>vktitle</title></head><body><p>模板文字</p><h1>vk文章标题</h1>vk正文内容</body></html>"));
    ctx.settings.CheckBox9 = true;
    const std::string utf8Body = u8s(u8"中文正文内容");
    const std::string gbkBody = gbk(u8"中文正文内容");
    struct Case { const char* what; std::string head; std::string body; bool utf8; };
    const Case cases[] = {
        {"content declaration", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", utf8Body, true},
        {"meta charset quoted", "<meta charset=\"utf-8\">", utf8Body, true},
        {"meta charset bare", "<meta charset=UTF-8>", utf8Body, true},
        {"no declaration, UTF-8 bytes", "", utf8Body, true},
        {"no declaration, GBK bytes", "", gbkBody, false},
        {"gb2312", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", gbkBody, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A numbered address per case gives each case its own output file.
        const std::string address = "http://a.com/n/" + std::to_string(++n) + ".htm";
        // The title uses the same encoding as the body of its page.
        const std::string title = c.utf8 ? u8s(u8"标题") : gbk(u8"标题");
        startArticle(address);
        EXPECT_EQ(clwebnl(ctx, 0, "", "<html><head>" + c.head + "</head>" + articlePage(title, c.body), 0), "");
        const std::string written = read(out + std::to_string(n) + ".htm");
        // This picks the encoding that every literal in the written page should be in.
        const auto form = [&](std::u8string_view t) { return c.utf8 ? u8s(t) : gbk(t); };
        // The written page declares the charset of its own bytes, not the gb2312 of the template.
        EXPECT_NE(written.find(c.utf8 ? " content=\"text/html; charset=utf-8\"" : " content=\"text/html; charset=gb2312\""),
                  std::string::npos);
        EXPECT_NE(written.find(form(u8"原文网址:")), std::string::npos);
        EXPECT_NE(written.find(form(u8"<p>模板文字</p>")), std::string::npos);
        EXPECT_NE(written.find(form(u8"<h1>标题</h1>")), std::string::npos);
        EXPECT_NE(written.find(c.body), std::string::npos);
    }
}

TEST_F(ArticleWriter, Utf8ArticleIsFollowedThroughItsNextPageLink) {
    const std::string meta = "<meta charset=\"utf-8\">";
    const std::string next = reinterpret_cast<const char*>(u8"\">下一页</a>");
    const std::map<std::string, std::string> pages = {
        {"http://a.com/n/a.htm", meta + articlePage("T", "page one", "<a href=\"b.htm" + next)},
        {"http://a.com/n/b.htm", meta + articlePage("T", "page two", "<a href=\"//c.com/n/c.htm" + next)},
        {"http://c.com/n/c.htm", meta + articlePage("T", "page three")},
    };
    EXPECT_EQ(follow("http://a.com/n/a.htm", pages),
              (std::vector<std::string>{"http://a.com/n/a.htm", "http://a.com/n/b.htm", "http://c.com/n/c.htm"}));
    // The third page, on another host, still lands in the file named after the first page.
    EXPECT_NE(read(out + "a.htm").find("page three"), std::string::npos) << read(out + "a.htm");
}

TEST_F(ArticleWriter, RequiredTextAndRuleTextsAreLookedForInTheUtf8Form) {
    const auto u8s = [](std::u8string_view t) { return std::string(reinterpret_cast<const char*>(t.data()), t.size()); };
    // Both settings are stored as GBK while the page is UTF-8, so they only match once converted.
    ctx.settings.Edit2 = gbk(u8"新华社");
    ctx.settings.Edit38 = gbk(u8"</div>（完）");
    startArticle("http://a.com/n/x.htm");
    const std::string page = "<meta charset=\"utf-8\">" + articlePage("T", u8s(u8"新华社消息</div>（完）"));
    EXPECT_EQ(clwebnl(ctx, 0, "", page, 0), "");
    // The text before the Edit38 marker is kept in the written page.
    EXPECT_NE(read(out + "x.htm").find(u8s(u8"新华社消息")), std::string::npos);
}

TEST_F(ArticleWriter, LazyImageTakesItsRealSource) {
    startArticle("http://a.com/n/i.htm");
    clwebnl(ctx, 0, "", articlePage("T", "<img src=\"loading.gif\" real_src=\"http://img.a.com/1.jpg\">pic"), 0);
    const std::string written = read(out + "i.htm");
    // The real_src value replaces src, and the real_src attribute itself is gone.
    EXPECT_NE(written.find("<img src=\"http://img.a.com/1.jpg\">pic"), std::string::npos) << written;
    EXPECT_EQ(written.find("loading.gif"), std::string::npos);
}

TEST_F(ArticleWriter, TitlesMakeSafeFileNamesInsideTheOutputFolder) {
    const std::string longTitle = [] {
        std::string t;
        // 200 two-byte characters make a 400-byte title, longer than the 255-byte name limit
        // checked below.
        for (int i = 0; i < 200; ++i) t += gbk(u8"长");
        return t;
    }();
    struct Case { const char* what; std::string title, wantName; };
    // Slash becomes I, question mark becomes a dot, the quote becomes a full-width mark, tags
    // become spaces, and control bytes and DEL are dropped. A lead byte followed by a valid GBK
    // trail byte such as backslash is kept as one character, while slash or 0x01 after it are
    // still treated alone.
    const Case cases[] = {
        {"slash and question mark", "A/B?C", "AIB.C.htm"},
        {"quote and bold", "say \"hi\" <b>now</b>", gbk(u8"say “hi“  now ") + ".htm"},
        {"dots", "..", "...htm"},
        {"control bytes", std::string("a\tb\0c", 5), "abc.htm"},
        {"slash after a stray lead byte", "A\x81/B", "A\x81IB.htm"},
        {"control byte after a stray lead byte", "x\xfe\x01y", "x\xfey.htm"},
        {"backslash and DEL", "a\\b\x7f" "c", "aIbc.htm"},
        {"backslash ending a double-byte character", "\x81\\x", "\x81\\x.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The address ends in a query, so in these cases the file is named after the title.
        startArticle("http://a.com/show.asp?id=7");
        EXPECT_EQ(clwebnl(ctx, 0, "", articlePage(c.title, "body text"), 0), "");
        const std::string path = out + c.wantName;
        if (!files::isFile(path))
            for (const auto& e : std::filesystem::directory_iterator(files::fsName(out))) ADD_FAILURE() << e.path();
        ASSERT_TRUE(files::isFile(path)) << path;
        EXPECT_NE(read(path).find("<title>" + c.title + "</title>"), std::string::npos);
        // Removing the file leaves the long-title check below with exactly one .htm file to count.
        files::remove(path);
    }

    startArticle("http://a.com/show.asp?id=8");
    EXPECT_EQ(clwebnl(ctx, 0, "", articlePage(longTitle, "body text"), 0), "");
    size_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(files::fsName(out))) {
        if (!entry.is_regular_file() || entry.path().extension() != ".htm") continue;
        EXPECT_LE(entry.path().filename().string().size(), 255u);
        ++written;
    }
    EXPECT_EQ(written, 1u);

    // The folder keeps its own characters; only the name is cleaned.
    ctx.settings.Edit3 = scratch.path() + "a?b\"c/";
    startArticle("http://a.com/show.asp?id=9");
    EXPECT_EQ(clwebnl(ctx, 0, "", articlePage("x/y", "body text"), 0), "");
    EXPECT_TRUE(files::isFile(scratch.path() + "a?b\"c/xIy.htm"));
}

TEST_F(ArticleWriter, ImportListGetsEachPathOnceAndPagesLackingTheRequiredTextAreListedNotSaved) {
    ctx.settings.Edit2 = "MUST";
    startArticle("http://a.com/n/1.htm");
    // A page without "MUST" is not saved as an article.
    EXPECT_EQ(clwebnl(ctx, 0, "", articlePage("T", "no required text"), 0), "");
    EXPECT_FALSE(files::exists(out + "1.htm"));
    // This address differs from the first only in case.
    startArticle("http://a.com/n/1.HTM");
    EXPECT_EQ(clwebnl(ctx, 0, "", articlePage("T", "has MUST"), 0), "");
    EXPECT_TRUE(files::isFile(out + "1.htm"));
    startArticle("http://a.com/n/2.htm");
    clwebnl(ctx, 0, "", articlePage("T", "has MUST"), 0);
    // 1.htm appears once even though two addresses led to it.
    EXPECT_EQ(read(importList), kHeader + "\r\n" + out + "1.htm\r\n" + out + "2.htm\r\n");
}

TEST_F(ArticleWriter, SavestrtofileMatchesTheWholeTextIgnoringCase) {
    const std::string list = scratch.path() + "list.txt";
    // The seed file uses LF and CR line ends; the result shows every line rewritten with CRLF.
    files::writeWhole(list, "head\n/x/a.htm.htm\rrel/b.htm");  // not yet in the line-list form
    struct Step { const char* line; bool onlyIfAbsent; };
    const Step steps[] = {
        {"/X/A.HTM", true},    // inside an existing line: not added
        {"/x/a.htm.htm", true},
        {"b.htm", true},       // not rooted: still found inside a line
        {"/x/c.htm", true},
        {"/x/C.htm", true},
        {"/x/c.htm", false},   // without the test: always added
        {"", true},
    };
    // With onlyIfAbsent set, a line is skipped when the list already contains it anywhere,
    // ignoring case. That is why /X/A.HTM and /x/C.htm are dropped.
    for (const auto& s : steps) savestrtofile(ctx, list, s.line, s.onlyIfAbsent);
    EXPECT_EQ(read(list), "head\r\n/x/a.htm.htm\r\nrel/b.htm\r\n/x/c.htm\r\n/x/c.htm\r\n\r\n");

    // A run that writes the list anew is noticed, with or without the reset.
    files::writeWhole(list, "head\r\n");
    // The list was rewritten to its header alone, and the path is written again because it is no
    // longer there.
    savestrtofile(ctx, list, "/x/c.htm", true);
    EXPECT_EQ(read(list), "head\r\n/x/c.htm\r\n");
    // After the reset, /x/c.htm is still found and not repeated, while /x/d.htm is new and
    // appended.
    resetImportListIndex(ctx);
    savestrtofile(ctx, list, "/x/c.htm", true);
    savestrtofile(ctx, list, "/x/d.htm", true);
    EXPECT_EQ(read(list), "head\r\n/x/c.htm\r\n/x/d.htm\r\n");

    // A path under a plain file cannot be written, and the call throws.
    EXPECT_THROW(savestrtofile(ctx, list + "/under-a-file", "x", false), std::runtime_error);
}

TEST_F(ArticleWriter, ReprocessingASourceCopyWritesItsArticlePage) {
    ctx.settings.CheckBox9 = true;
    const std::string source = out + gbk(u8"源文件/") + "100~1.htm";
    files::writeWhole(source, articlePage("Again", "kept body", "<a href=\"100_2.htm\">2</a>"));
    startArticle(source);
    // A second argument of 1 reads the page from the given source copy instead of the text.
    EXPECT_EQ(clwebnl(ctx, 1, source, "", 1), "");
    const std::string written = read(out + "100.htm");
    EXPECT_NE(written.find("kept body"), std::string::npos);
    EXPECT_NE(written.find("vuvivove"), std::string::npos);
    // The article is named from the source copy with its ~1 removed.
    EXPECT_FALSE(files::exists(out + "100~1.htm"));
    // The source copy is left byte for byte as it was.
    EXPECT_EQ(read(source), articlePage("Again", "kept body", "<a href=\"100_2.htm\">2</a>"));  // no new source copy
}

TEST_F(ArticleWriter, MissingTemplateOrUnwritableFolderIsAnErrorAndLeavesNoHalfFile) {
    startArticle("http://a.com/n/1.htm");
    files::remove(app + "inifile/model.htm");
    // Without the template the call throws before any article file is created.
    EXPECT_THROW(clwebnl(ctx, 0, "", articlePage("T", "body"), 0), std::runtime_error);
    EXPECT_FALSE(files::exists(out + "1.htm"));

    files::writeWhole(app + "inifile/model.htm", kTemplate);
    files::writeWhole(scratch.path() + "plainfile", "x");
    // The output folder would lie under a plain file, so it cannot be created.
    ctx.settings.Edit3 = scratch.path() + "plainfile/out/";
    startArticle("http://a.com/n/1.htm");
    EXPECT_THROW(clwebnl(ctx, 0, "", articlePage("T", "body"), 0), std::runtime_error);
}

TEST_F(ArticleWriter, EmptyOutputFolderBecomesTheDataFolderBesideTheProgram) {
    ctx.settings.Edit3 = "";
    startArticle("http://a.com/n/3.htm");
    EXPECT_EQ(clwebnl(ctx, 0, "", articlePage("T", "body"), 0), "");
    // The empty setting is replaced with 采集数据/ under the data folder and stored back into Edit3.
    EXPECT_EQ(ctx.settings.Edit3.get(), app + gbk(u8"采集数据/"));
    EXPECT_TRUE(files::isFile(app + gbk(u8"采集数据/3.htm")));
}
