// The demo rule library that chengyue-server builds for its own address: served through the
// version list, loaded by the program, and cutting the demo site's articles by the smart rule.
#include "state/appcontext.h"
#include "base/bytes.h"
#include "base/files.h"
#include "net/httpclient.h"
#include "extract/articlewriter.h"
#include "extract/siterules.h"
#include "rules/libraryfile.h"

#include "fakehost.h"
#include "scratchfolder.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Each test starts the server on the data folder checked in with the sources.
const std::string kShippedData = std::string(CHENGYUE_SOURCE_DIR) + "/server/data";

// The shipped server, and a program whose rule library is the one the server offers.
struct DemoFixture : ::testing::Test {
    loopback::ServerProcess server{kShippedData};
    ScratchFolder folder;
    FakeHost host;
    AppContext ctx;

    DemoFixture() {
        ctx.host = &host;
        ctx.http.resolver = loopback::loopbackOnly;
    }
    // Requests go through ctx.http, so the loopback resolver set in the constructor applies.
    std::string get(const std::string& pathAndQuery) { return ctx.http.get(server.base() + pathAndQuery); }
    // Fetches the library as the update does and loads it.
    bool loadServedLibrary() {
        // The served bytes are written to a file named gzpzfile and loaded with readwebpzfile; its
        // result is returned.
        const std::string path = folder.path() + "gzpzfile";
        files::writeWhole(path, get("/dudadavod/updatepz/gzpzfile.zip"));
        return readwebpzfile(ctx, path);
    }
    // Host and port without a scheme, the form in which library rows hold webadd.
    std::string self() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

// Page texts in the page's own encoding.
std::string inPage(std::u8string_view text, PageCharset charset) {
    // UTF-8 text is copied byte for byte, anything else is converted to GBK, so the searches match
    // the page's raw bytes.
    return charset == PageCharset::Utf8 ? std::string(reinterpret_cast<const char*>(text.data()), text.size())
                                        : bytes::gbk(text);
}

}  // namespace

TEST_F(DemoFixture, TheVersionListOffersALibraryForThisServersAddress) {
    const auto lines = bytes::splitLines(get("/dudadavod/updatepz/pzversion.asp?user=someone@example.test"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "version");
    // The version is any 14 digits rather than a fixed text.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("gzpzfile \\d{14}"))) << lines[1];

    ASSERT_TRUE(loadServedLibrary());
    // The library holds two rows: news first, then keji, both with this server's address.
    ASSERT_EQ(ctx.library.count(), 2);
    EXPECT_EQ(ctx.library.at(0).webadd, self() + "/demo/news/");
    EXPECT_EQ(ctx.library.at(1).webadd, self() + "/demo/keji/");
    for (int row = 0; row < 2; ++row) EXPECT_EQ(ctx.library.at(size_t(row)).nextpage, "_");
}

TEST_F(DemoFixture, TheSmartRuleCutsTitleAndBodyOfTheDemoArticles) {
    const std::string firstPage = "/demo/news/2024/03/1003.html";
    // Without the library neither the fallback rows nor the built-in guesses cut these pages;
    // the automatic finder does.
    ctx.settings.autofind = false;
    // With autofind off and no library loaded, both the body cut and the title cut come back
    // empty.
    EXPECT_EQ(clwebzn(ctx, get(firstPage), server.base() + firstPage, kCutBody), "");
    EXPECT_EQ(clwebzn(ctx, get(firstPage), server.base() + firstPage, kCutTitle), "");
    ctx.settings.autofind = true;
    const std::string found = clwebzn(ctx, get(firstPage), server.base() + firstPage, kCutBody);
    EXPECT_NE(found.find(inPage(u8"因清河大桥维修加固施工需要", PageCharset::Gbk)), std::string::npos) << found;
    EXPECT_EQ(clwebzn(ctx, get(firstPage), server.base() + firstPage, kCutTitle),
              inPage(u8"清河大桥维修加固期间公交线路调整一览", PageCharset::Gbk));
    ASSERT_TRUE(loadServedLibrary());

    struct Case { const char* path; PageCharset charset; int row; const char8_t* title; const char8_t* first; const char8_t* last; };
    const Case cases[] = {
        {"/demo/news/2024/03/1003.html", PageCharset::Gbk, 1, u8"清河大桥维修加固期间公交线路调整一览",
         u8"因清河大桥维修加固施工需要", u8"由15路主线加密班次替代。</p>"},
        {"/demo/news/2024/03/1003_2.html", PageCharset::Gbk, 1, u8"清河大桥维修加固期间公交线路调整一览",
         u8"夜间线路N2路维持原走向不变", u8"关注市公交集团官方账号获取实时线路信息。</p>"},
        {"/demo/news/2024/03/1012_3.html", PageCharset::Gbk, 1, u8"记者走访：一条老街的三十年变迁",
         u8"修缮后的老街引入了非遗工坊", u8"这才是老街最珍贵的东西。</p>"},
        {"/demo/news/2024/03/1008-2.html", PageCharset::Gbk, 1, u8"春季义务植树活动吸引三千余名市民参加",
         u8"市绿化委员会办公室介绍", u8"相关信息可在市绿化委员会网站查询。</p>"},
        {"/demo/keji/2024/03/2002_2.html", PageCharset::Utf8, 2, u8"清河高新区数据中心一期投入使用",
         u8"高新区管委会介绍，数据中心二期工程已完成", u8"涵盖软件开发、电子商务、智能制造等领域。</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string page = get(c.path);
        const std::string address = server.base() + c.path;
        // Edit16 is set to "x" before each cut and reads "_" afterwards: a cut that matches a row
        // takes that row's nextpage.
        ctx.settings.Edit16 = "x";
        const std::string body = clwebzn(ctx, page, address, kCutBody, c.charset);
        // matchedRow counts from 1 (news pages give 1, keji pages give 2), while library.at counts
        // from 0.
        EXPECT_EQ(ctx.library.matchedRow, c.row);
        EXPECT_EQ(ctx.settings.Edit16.get(), "_");
        EXPECT_EQ(clwebzn(ctx, page, address, kCutTitle, c.charset), inPage(c.title, c.charset));

        // The whole article block: from its first paragraph, past the inner advertisement
        // block, to its last paragraph; without scripts and frames, and nothing around it.
        const std::string trimmed = bytes::trim(body);
        // rfind(text, 0) == 0 is a prefix test: the trimmed body must begin with "<p>", two
        // full-width spaces and the first words.
        EXPECT_EQ(trimmed.rfind(inPage(u8"<p>　　", c.charset) + inPage(c.first, c.charset), 0), 0u) << trimmed;
        EXPECT_NE(body.find("class=\"ad-box\""), std::string::npos);
        EXPECT_NE(body.find(inPage(c.last, c.charset)), std::string::npos);
        EXPECT_TRUE(trimmed.ends_with("</p>") || trimmed.ends_with("</div>")) << trimmed;
        // The failure message shows the UTF-8 form so the trace stays readable for the GBK cases.
        for (const char8_t* absent : {u8"<script", u8"<iframe", u8"<h1", u8"class=\"pages\"", u8"责任编辑", u8"热点排行"})
            EXPECT_EQ(body.find(inPage(absent, c.charset)), std::string::npos) << inPage(absent, PageCharset::Utf8);
    }
}

TEST_F(DemoFixture, ArticlesAreFollowedThroughAllTheirPages) {
    ASSERT_TRUE(loadServedLibrary());
    const std::string app = folder.path() + "app/";
    const std::string out = folder.path() + "out/";
    // A model page is placed under inifile in the app folder, which serves as the data folder as
    // well.
    files::writeWhole(app + "inifile/model.htm", bytes::gbk(u8"<html><title>vktitle</title><body>vk正文内容</body></html>"));
    ctx.folders.appFolder = ctx.folders.dataFolder = app;
    ctx.settings.Edit3 = out;
    ctx.article.importListPath = out + "import.txt";
    ctx.article.failedListPath = out + "failed.txt";

    struct Case { const char* first; std::vector<const char*> pages; const char8_t* lastWords; };
    const Case cases[] = {
        {"/demo/news/2024/03/1012.html", {"1012.html", "1012_2.html", "1012_3.html"}, u8"这才是老街最珍贵的东西。"},
        {"/demo/news/2024/03/1008.html", {"1008.html", "1008-2.html"}, u8"相关信息可在市绿化委员会网站查询。"},
        {"/demo/keji/2024/03/2002.html", {"2002.html", "2002_2.html"}, u8"涵盖软件开发、电子商务、智能制造等领域。"},
        {"/demo/news/2024/03/1001.html", {"1001.html"}, u8"通过市政府网站和社区公告栏提出意见建议。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string first = server.base() + c.first;
        const std::string folderUrl = first.substr(0, first.rfind('/') + 1);
        // The article state is reset for each case, and the list paths are set again because the
        // reset replaces them.
        ctx.article = ArticleState{};
        ctx.article.importListPath = out + "import.txt";
        ctx.article.failedListPath = out + "failed.txt";
        ctx.article.currentAddress = first;
        ctx.article.articleAddress = first;
        std::vector<std::string> visited;
        // clwebnl returns the next page's address, or an empty string or "no" when there is none;
        // ten pages cap a chain that never ends. Each address is kept relative to the first page's
        // folder, so a URL ending in /2024/03/1012_2.html is stored as "1012_2.html".
        for (std::string address = first; !address.empty() && address != "no" && visited.size() < 10;) {
            visited.push_back(address.substr(folderUrl.size()));
            address = clwebnl(ctx, 0, "", ctx.http.get(address), 0);
            // The current address and page counter are advanced after each page, so the next call
            // sees which page it is on.
            ctx.article.currentAddress = address;
            ctx.article.pageCounter += 1;
        }
        EXPECT_EQ(visited, std::vector<std::string>(c.pages.begin(), c.pages.end()));
        // The output file is named after the first page up to its first dot: "1012.html" gives
        // out/1012.htm, which must hold the last page's words.
        const std::string name = std::string(c.pages[0]).substr(0, std::string(c.pages[0]).find('.'));
        const std::string written = files::read(out + name + ".htm").value_or("");
        const bool utf8 = std::string(c.first).find("/keji/") != std::string::npos;
        EXPECT_NE(written.find(inPage(c.lastWords, utf8 ? PageCharset::Utf8 : PageCharset::Gbk)), std::string::npos);
    }
}

TEST(DemoLibrary, GivesWayToAListedLineAndToAPlacedLibrary) {
    loopback::TempDir data;
    // A tab-separated table in updatepz with one row whose address holds "{server}".
    loopback::writeFile(data.path() / "updatepz" / "gzpzfile.tsv",
                        "x\t{server}/x/\t<div\t</div>\t\t\t\t\t<h1\t</h1>\t\t\t\t\t_\t1\t1\t0\t0\n");
    loopback::ServerProcess server(data.str());
    HttpClient http;
    http.resolver = loopback::loopbackOnly;
    const std::string list = server.base() + "/dudadavod/updatepz/pzversion.asp?user=a@b.c";
    const std::string library = server.base() + "/dudadavod/updatepz/gzpzfile.zip";
    ScratchFolder folder;
    auto servedRules = [&] {
        files::writeWhole(folder.path() + "gzpzfile", http.get(library));
        return libraryfile::readLibraryRules(folder.path() + "gzpzfile");
    };

    // No list file: the list is the header line and the demo library's line.
    EXPECT_TRUE(std::regex_match(http.get(list), std::regex("version\r\ngzpzfile \\d{14}\r\n")));
    const auto rules = servedRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].webadd, "127.0.0.1:" + std::to_string(server.port()) + "/x/");

    // A list naming gzpzfile is answered as written; other lines keep their place.
    loopback::writeFile(data.path() / "updatepz" / "pzversion", "version\r\ngzpzfile 2024.3.1\r\n");
    EXPECT_EQ(http.get(list), "version\r\ngzpzfile 2024.3.1\r\n");
    loopback::writeFile(data.path() / "updatepz" / "pzversion", "version\r\nother 1");
    // A list without a gzpzfile line keeps its own lines and gets the demo line appended, with the
    // missing final line break added.
    EXPECT_TRUE(std::regex_match(http.get(list), std::regex("version\r\nother 1\r\ngzpzfile \\d{14}\r\n")));
    EXPECT_EQ(servedRules().size(), 1u);

    // The maintainer's library file is served instead of the demo.
    loopback::writeFile(data.path() / "updatepz" / "gzpzfile", "placed");
    // A placed gzpzfile is answered byte for byte.
    EXPECT_EQ(http.get(library), "placed");
}

TEST(DemoLibrary, ARefusedTableLeavesTheServerWithoutIt) {
    loopback::TempDir data;
    // A row with too few columns is refused: the list and the library both answer 404, while the
    // software check still answers.
    loopback::writeFile(data.path() / "updatepz" / "gzpzfile.tsv", "x\t{server}/x/\tonly three columns\n");
    loopback::ServerProcess server(data.str());
    HttpClient http;
    http.resolver = loopback::loopbackOnly;
    for (const char* path : {"/dudadavod/updatepz/pzversion.asp?user=a@b.c", "/dudadavod/updatepz/gzpzfile.zip"}) {
        try {
            http.get(server.base() + path);
            ADD_FAILURE() << path << " answered";
        } catch (const HttpError& e) {
            EXPECT_STREQ(e.what(), "HTTP/1.1 404 Not Found");
        }
    }
    EXPECT_EQ(http.get(server.base() + "/dudadavod/softupdate/softup.asp?softver=1"), "");
}
