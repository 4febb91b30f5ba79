// chengyue-server: the service requests answered from a data folder, and the shipped demo site.
#include "online/fileftpdown.h"
#include "net/httpclient.h"

#include "state/appcontext.h"
#include "base/bytes.h"
#include "scopedenv.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace loopback;

namespace {

// The data folder checked in beside the sources; the DemoSite tests start the server on it
// directly, while the Service tests use an empty temporary folder.
const std::string kShippedData = std::string(CHENGYUE_SOURCE_DIR) + "/server/data";

// Each Service test gets its own empty data folder and a client whose resolver is loopbackOnly, as
// every server here answers on 127.0.0.1.
struct Service : ::testing::Test {
    TempDir data;
    HttpClient http;
    Service() { http.resolver = loopbackOnly; }
};

}  // namespace

TEST_F(Service, AnswersTheVersionListAndTheLibraryFiles) {
    ServerProcess server(data.path().string());
    const std::string list = server.base() + "/dudadavod/updatepz/pzversion.asp?user=someone@example.test";
    // With no pzversion file yet the request throws; errorOf returns the message, and lower-casing
    // it makes the check independent of the status text's case.
    const std::string missing = errorOf([&] { http.get(list); });
    EXPECT_NE(bytes::lowerAscii(missing).find("1.1 404 not found"), std::string::npos) << missing;

    // Once the list file exists, its text is answered as written, and gzpzfile.zip is answered
    // from the file named gzpzfile, without the .zip.
    writeFile(data.path() / "updatepz" / "pzversion", "version\r\ngzpzfile 2024.3.1\r\n");
    const std::string library = binaryBlob(50000);
    writeFile(data.path() / "updatepz" / "gzpzfile", library);
    EXPECT_EQ(http.get(list), "version\r\ngzpzfile 2024.3.1\r\n");
    EXPECT_EQ(http.get(server.base() + "/dudadavod/updatepz/gzpzfile.zip"), library);
    // A name with no file under updatepz answers 404.
    EXPECT_EQ(errorOf([&] { http.get(server.base() + "/dudadavod/updatepz/other.zip"); }), "HTTP/1.1 404 Not Found");
    // An encoded "../" in the name does not reach outside updatepz; it gets the same 404 as a
    // missing file.
    EXPECT_EQ(errorOf([&] { http.get(server.base() + "/dudadavod/updatepz/..%2Fsecret.zip"); }),
              "HTTP/1.1 404 Not Found");
}

// vkput.asp answers an empty body and appends one line per request to reports.log in the server's
// state folder.
TEST_F(Service, LogsEachRuleReportDecodedIntoItsFields) {
    ServerProcess server(data.path().string());
    // The use value is sent as raw GBK bytes in the query; finding the same bytes in the log shows
    // the value is stored as received, not re-encoded.
    const std::string gbkMail = bytes::gbk(u8"张三@例子.cn");
    EXPECT_EQ(http.get(server.base() + "/dudadavod/getadd/vkput.asp?webbz=http://127.0.0.1/demo/news/list.html?p=1"
                                       "&iszn=0&bt1=<h1&bt2=</h1>&bt3=&bt4=&nl1=<div&nl2=</div>&nl3=content&nl4="
                                       "&use=" + gbkMail + "&nos=1&noi=1&nol=0&shw=0&webadd=http://a.test/1.html"),
              "");
    // A request with fewer parameters logs only those it carries.
    http.get(server.base() + "/dudadavod/getadd/vkput.asp?webbz=http://b.test/&iszn=1&use=");
    const auto lines = bytes::splitLines(readFile(server.state() / "reports.log"));
    ASSERT_EQ(lines.size(), 2u);
    // Whatever precedes the first tab is not compared; substr keeps the tab itself, which is why
    // the expected text starts with one.
    const std::string fields = lines[0].substr(lines[0].find('\t'));
    // Each query parameter becomes one tab-separated name=value in the order sent; empty values
    // stay as "bt3=", and the "?p=1" inside webbz stays part of that value.
    EXPECT_EQ(fields, "\twebbz=http://127.0.0.1/demo/news/list.html?p=1\tiszn=0\tbt1=<h1\tbt2=</h1>\tbt3=\tbt4="
                      "\tnl1=<div\tnl2=</div>\tnl3=content\tnl4=\tuse=" + gbkMail +
                      "\tnos=1\tnoi=1\tnol=0\tshw=0\twebadd=http://a.test/1.html");
    EXPECT_EQ(lines[1].substr(lines[1].find('\t')), "\twebbz=http://b.test/\tiszn=1\tuse=");
}

// Reports go to the state folder: the one given, else the XDG state folder. The data
// folder is only read, so tests and a shipped checkout see no report of an earlier run.
TEST_F(Service, WritesItsStateOutsideTheDataFolder) {
    // The served folder gets one file so that it exists before any server starts on it.
    writeFile(data.path() / "served" / "demo" / "index.html", "<html></html>");
    const std::string home = data.str() + "home";
    const std::string xdg = data.str() + "xdg";
    const std::string given = data.str() + "given";
    // A null xdgStateHome is handed to ScopedEnv for the case without XDG_STATE_HOME; scratchState
    // is false in every case.
    struct Case {
        const char* xdgStateHome;
        std::vector<std::string> args;
        bool scratchState;
        std::string folder;
    };
    // The folder is HOME/.local/state/chengyue-server when XDG_STATE_HOME is unset or relative,
    // XDG_STATE_HOME/chengyue-server when it is absolute, and the --state folder when one is
    // given, which wins over XDG_STATE_HOME.
    const Case cases[] = {
        {nullptr, {}, false, home + "/.local/state/chengyue-server"},
        {xdg.c_str(), {}, false, xdg + "/chengyue-server"},
        {"relative/state", {}, false, home + "/.local/state/chengyue-server"},  // not an absolute path: ignored
        {xdg.c_str(), {"--state", given, "--userdb", "rules.db"}, false, given},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Both folders are emptied before each case so that a report from an earlier case does not
        // push the count past one line.
        fs::remove_all(home);
        fs::remove_all(xdg);
        ScopedEnv homeEnv("HOME", home.c_str());
        ScopedEnv stateEnv("XDG_STATE_HOME", c.xdgStateHome);
        ServerProcess server(data.str() + "served", c.args, c.scratchState);
        http.get(server.base() + "/dudadavod/getadd/vkput.asp?webbz=http://a.test/&iszn=1&use=");
        // The log is read only after the server has exited.
        server.stop();
        EXPECT_EQ(bytes::splitLines(readFile(fs::path(c.folder) / "reports.log")).size(), 1u);
        // rules.db appears only in the case with arguments, the one passing --userdb; its relative
        // name ends up inside the state folder.
        EXPECT_EQ(fs::is_regular_file(fs::path(c.folder) / "rules.db"), !c.args.empty());
        EXPECT_FALSE(fs::exists(data.path() / "served" / "reports.log"));
    }
    // A --state folder inside the served data folder is refused: starting the server throws.
    EXPECT_THROW(ServerProcess(data.str() + "served", {"--state", data.str() + "served/state"}), std::runtime_error);
}

TEST_F(Service, AnswersTheSoftwareCheckThePopularSitesTheBannerAndTheHelpPage) {
    ServerProcess server(data.path().string());
    // With no softup.txt the software check answers an empty body, and the popular-sites page
    // answers 404.
    EXPECT_EQ(http.get(server.base() + "/dudadavod/softupdate/softup.asp?softver=1.5.3"), "");
    EXPECT_EQ(errorOf([&] { http.get(server.base() + "/dudadavod/getadd/vkgetadd.asp"); }), "HTTP/1.1 404 Not Found");

    writeFile(data.path() / "softupdate" / "softup.txt", "!=!softpath!=!{server}/dudadavod/softupdate/files/chengyue!=!bookver!=!1.6.0");
    writeFile(data.path() / "getadd" / "vkgetadd.txt", "http://{server}/demo/news/list.html<br>http://a.test/\r\n");
    writeFile(data.path() / "btweb" / "btweb.htm", "<html><body>vkwebisright</body></html>");
    writeFile(data.path() / "vkwebhelp" / "index.htm", "<html>help</html>");
    // Folders are looked at when the server starts.
    server.stop();
    ServerProcess again(data.path().string());
    const std::string self = "127.0.0.1:" + std::to_string(again.port());
    EXPECT_EQ(http.get(again.base() + "/dudadavod/softupdate/softup.asp?softver=1.5.3"),
              "!=!softpath!=!" + self + "/dudadavod/softupdate/files/chengyue!=!bookver!=!1.6.0");
    EXPECT_EQ(http.get(again.base() + "/dudadavod/getadd/vkgetadd.asp"),
              "http://" + self + "/demo/news/list.html<br>http://a.test/\r\n");
    EXPECT_EQ(http.get(again.base() + "/dudadavod/btweb/btweb.asp"), "<html><body>vkwebisright</body></html>");
    EXPECT_EQ(http.get(again.base() + "/dudadavod/vkwebhelp/index.htm"), "<html>help</html>");
}

TEST_F(Service, ServesTheProgramDownloadWithItsLengthAndByteRanges) {
    const std::string program = binaryBlob(300000);
    writeFile(data.path() / "softupdate" / "files" / "chengyue", program);
    ServerProcess server(data.path().string());
    const std::string url = server.base() + "/dudadavod/softupdate/files/chengyue";
    // head returns the length the server announces, the full 300000 bytes.
    EXPECT_EQ(http.head(url), 300000);

    // A transfer cut at a third, resumed from the server's ranges.
    AppContext ctx;
    ctx.http.resolver = loopbackOnly;
    ctx.folders.handoffFile = data.str() + "vkwebsjlist";
    ctx.offeredVersion = "1.6.0";
    writeFile(ctx.folders.handoffFile, "a\r\nb\r\nc\r\n1.6.0\r\nvidudedivuza\r\n");
    const std::string dest = data.str() + "app/vodirivor";
    // A partial file of 100000 bytes under the name with "~1" stands for a transfer cut at a
    // third.
    writeFile(dest + "~1", program.substr(0, 100000));
    EXPECT_EQ(fileftpdown(ctx, url, dest, 2), dest);
    EXPECT_TRUE(readFile(dest) == program);
    // The download resumes one byte before the end of the partial file, at 99999, so it receives
    // 300000 − 99999 = 200001 bytes and the joined result still equals the program.
    EXPECT_EQ(ctx.http.transfer.resumeOffset, 99999);
    EXPECT_EQ(ctx.http.transfer.bytesReceived, 200001);
}

TEST_F(Service, LogsEveryRequestOnOneLineAndStopsCleanly) {
    ServerProcess server(data.path().string());
    http.get(server.base() + "/dudadavod/softupdate/softup.asp?softver=1.5.3");
    errorOf([&] { http.get(server.base() + "/demo/none.html"); });
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 127\.0\.0\.1:\d+ GET (\S+) (\d{3}) \d+)");
    std::smatch m;
    // readLine returns the server's output lines in order, so the first line belongs to the first
    // request.
    const std::string first = server.readLine();
    ASSERT_TRUE(std::regex_match(first, m, line)) << first;
    EXPECT_EQ(m[1], "/dudadavod/softupdate/softup.asp?softver=1.5.3");
    EXPECT_EQ(m[2], "200");
    const std::string second = server.readLine();
    ASSERT_TRUE(std::regex_match(second, m, line)) << second;
    EXPECT_EQ(m[2], "404");
    // stop returns the exit status, and the last output line is "stopped".
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(server.readLine(), "stopped");
}

TEST(DemoSite, EveryLinkOfTheListPageAnswersButTheMissingOne) {
    ServerProcess server(kShippedData);
    HttpClient http;
    http.resolver = loopbackOnly;
    const std::string listUrl = server.base() + "/demo/news/list.html";
    const std::string list = http.get(listUrl);
    // The list page is GBK, so its heading is searched for as GBK bytes.
    EXPECT_NE(list.find(bytes::gbk(u8"新闻列表")), std::string::npos);

    // Only relative .html links that open in a new window are collected; the set keeps each link
    // once.
    const std::regex link(R"re(<a href="([0-9a-z./_-]+\.html)" target="_blank">)re");
    std::set<std::string> articles;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), link); it != std::sregex_iterator(); ++it)
        articles.insert((*it)[1]);
    EXPECT_GE(articles.size(), 30u);

    std::vector<std::string> missing;
    for (const auto& relative : articles) {
        const std::string url = server.base() + "/demo/news/" + relative;
        std::string page;
        // A failed get throws HttpError; that link is recorded and the content checks are skipped
        // for it.
        try {
            page = http.get(url);
        } catch (const HttpError&) {
            missing.push_back(relative);
            continue;
        }
        SCOPED_TRACE(relative);
        // Every article has its title in <h1> and its body in the "content" block.
        EXPECT_NE(page.find("<h1>"), std::string::npos);
        EXPECT_NE(page.find("<div class=\"content\""), std::string::npos);
    }
    // Exactly one listed link answers no page.
    EXPECT_EQ(missing, std::vector<std::string>{"2024/03/1099.html"});
}

TEST(DemoSite, HasTheKindsOfPagesACollectionMeets) {
    ServerProcess server(kShippedData);
    HttpClient http;
    http.resolver = loopbackOnly;
    const std::string news = server.base() + "/demo/news/2024/03/";
    // Prefixing `">` makes the search match the next-page text as the text of a link.
    const std::string nextPage = "\">" + bytes::gbk(u8"下一页");

    // Numbered pages: the first links "_2", the last links no further page.
    EXPECT_NE(http.get(news + "1012.html").find("1012_2.html"), std::string::npos);
    EXPECT_NE(http.get(news + "1012_2.html").find("1012_3.html"), std::string::npos);
    const std::string last = http.get(news + "1012_3.html");
    EXPECT_EQ(last.find("1012_4.html"), std::string::npos);
    EXPECT_EQ(last.find(nextPage), std::string::npos);

    // Continued only through the next-page link text.
    const std::string linked = http.get(news + "1015.html");
    // This article's later pages are named with "-2", not "_2", and are reached only through the
    // next-page link; getting 1015-3.html checks that the third page answers, since get throws on
    // an error.
    EXPECT_EQ(linked.find("1015_2"), std::string::npos);
    EXPECT_NE(linked.find("1015-2.html" + nextPage), std::string::npos);
    http.get(news + "1015-3.html");

    // A section in UTF-8, recognised by its declaration.
    const std::string utf8 = http.get(server.base() + "/demo/keji/2024/03/2001.html");
    // The charset is declared as utf-8 in the page.
    EXPECT_NE(utf8.find("charset=utf-8\""), std::string::npos);
    EXPECT_NE(utf8.find("农用无人机"), std::string::npos);  // the source is UTF-8 too

    // A body that only a browser sees: the content block is empty in the page itself.
    EXPECT_NE(http.get(news + "1018.html").find("<div class=\"content\" id=\"artibody\"></div>"), std::string::npos);

    // Lazy images, frames and scripts inside the article block.
    const std::string plain = http.get(news + "1001.html");
    for (const char* piece : {" original=\"", "<iframe", "<script", "class=\"ad-box\""})
        EXPECT_NE(plain.find(piece), std::string::npos) << piece;
    // A lazy image shows loading.gif in src and keeps the real address in real_src.
    EXPECT_NE(http.get(news + "1002.html").find("src=\"../../../images/loading.gif\" real_src=\""), std::string::npos);
}

TEST(DemoSite, ThePopularSitesNameTheDemoListPage) {
    ServerProcess server(kShippedData);
    HttpClient http;
    http.resolver = loopbackOnly;
    // The shipped popular-sites list names the demo list page at this server's own address.
    const std::string sites = http.get(server.base() + "/dudadavod/getadd/vkgetadd.asp");
    const std::string listUrl = server.base() + "/demo/news/list.html";
    EXPECT_NE(sites.find(listUrl), std::string::npos) << sites;
    EXPECT_NO_THROW(http.get(listUrl));
    EXPECT_NE(http.get(server.base() + "/dudadavod/updatepz/pzversion.asp?user=a@b.c").find("version"),
              std::string::npos);
    // The shipped data also answers the software check for 1.5.3 with an empty body.
    EXPECT_EQ(http.get(server.base() + "/dudadavod/softupdate/softup.asp?softver=1.5.3"), "");
    EXPECT_NO_THROW(http.get(server.base() + "/dudadavod/btweb/btweb.asp"));
    EXPECT_NO_THROW(http.get(server.base() + "/dudadavod/vkwebhelp/index.htm"));
}
