// Rule sharing through chengyue-server: reports stored as user rows, the maintainer's library published.
#include "state/appcontext.h"
#include "base/bytes.h"
#include "base/files.h"
#include "net/httpclient.h"
#include "rules/libraryfile.h"
#include "rules/ruledatabase.h"
#include "rules/ruleeditor.h"

#include "fakehost.h"
#include "scratchfolder.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using bytes::gbk;

// Each test gets its own server process on fresh scratch folders. Members initialize in
// declaration order, so `userDb` is built from `server` before `process` receives it as its
// `--userdb` argument.
struct SharingFixture {
    ScratchFolder server;   // its data folder and the user-rules database
    ScratchFolder program;  // the maintainer's program folder
    std::string userDb = server.path() + "userrules.db";
    loopback::ServerProcess process{server.path(), {"--userdb", userDb}};
    HttpClient http;

    // The client resolves only loopback addresses, so every request stays on this machine.
    SharingFixture() { http.resolver = loopback::loopbackOnly; }
    std::string get(const std::string& pathAndQuery) { return http.get(process.base() + pathAndQuery); }
    // Opens the database anew on each call, so it sees whatever the server has written so far. It
    // uses EXPECT rather than ASSERT because an ASSERT cannot return from a function that returns
    // a value.
    RuleListing userRows() {
        RuleDatabase db;
        std::string error;
        EXPECT_EQ(db.open(userDb, error), RuleDatabase::Opened::Connected) << error;
        return db.list("select * from vkwebtab order by rowid");
    }
};

// The GBK bytes for the "not containing" title filter go into the query raw, not percent-encoded.
const std::string kManualReport =
    "/dudadavod/getadd/vkput.asp?webbz=http://list.example.com/news/&iszn=0&bt1=<h1&bt2=</h1>&bt3=&bt4=" +
    gbk(u8"广告") + "&nl1=<div&nl2=</div>&nl3=content&nl4=&use=someone@example.com&nos=1&noi=0&nol=1&shw=0" +
    "&webadd=http://www.example.com/news/1.html";

TEST(RuleSharing, ReportsAreStoredAsUserRows) {
    SharingFixture f;
    f.get(kManualReport);
    // A report with iszn=1 and an empty user gives only webbz; its row is checked below for an
    // empty title start and a mark of "0".
    f.get("/dudadavod/getadd/vkput.asp?webbz=http://smart.example.com/&iszn=1&use=");

    const RuleListing rows = f.userRows();
    ASSERT_EQ(rows.rows.size(), 2u);
    const std::pair<const char*, std::string> manual[] = {
        {"webbz", "http://list.example.com/news/"},  {"webadd", "http://www.example.com/news/1.html"},
        {"username", "someone@example.com"},         {"btbzstart", "<h1"},
        {"btbzend", "</h1>"},                        {"btbzhave", ""},
        {"btbznohave", gbk(u8"广告")},                {"nlbzstart", "<div"},
        {"nlbzend", "</div>"},                       {"nlbzhave", "content"},
        {"nlbznohave", ""},                          {"noscript", "1"},
        {"noiframe", "0"},                           {"nolink", "1"},
        {"showlinkweb", "0"},                        {"mark", "0"},
    };
    // Streaming the column name means a failure says which column differs.
    for (const auto& [column, value] : manual) EXPECT_EQ(rows.value(0, column), value) << column;
    // Only the length is checked, because the stored time changes with each run.
    EXPECT_EQ(rows.value(0, "savetime").size(), 19u);
    EXPECT_EQ(rows.value(1, "webbz"), "http://smart.example.com/");
    EXPECT_EQ(rows.value(1, "mark"), "0");
    EXPECT_EQ(rows.value(1, "btbzstart"), "");
    // The report log is still kept beside the database.
    EXPECT_TRUE(fs::is_regular_file(f.process.state() / "reports.log"));
}

TEST(RuleSharing, APlacedLibraryIsListedWithItsTime) {
    SharingFixture f;
    const std::string list = "/dudadavod/updatepz/pzversion.asp?user=a@b.c";
    // The list request fails with an HttpError until a library exists in updatepz.
    EXPECT_THROW(f.get(list), HttpError);  // nothing published yet

    // The maintainer's generated library, put into the data folder.
    const std::string updatepz = f.server.path() + "updatepz/";
    SiteRule rule;
    rule.webbz = "a";
    libraryfile::writeLibrary({rule}, f.program.path() + "pzfile~1", updatepz + "gzpzfile");
    // The file is back-dated 48 hours, so moving it 24 hours later still leaves it in the past.
    // Because its line carries the time, the later line must then compare greater.
    const auto older = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(updatepz + "gzpzfile", older);
    const auto lines = bytes::splitLines(f.get(list));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "version");
    // The line is the library's name and a space, followed by its time; only the name part is
    // fixed.
    EXPECT_EQ(lines[1].substr(0, 9), "gzpzfile ");
    // A request for the .zip name is answered with the gzpzfile bytes unchanged.
    EXPECT_EQ(f.get("/dudadavod/updatepz/gzpzfile.zip"), files::read(updatepz + "gzpzfile"));

    // A library generated later sorts after it, so every collector fetches it.
    fs::last_write_time(updatepz + "gzpzfile", older + std::chrono::hours(24));
    const auto later = bytes::splitLines(f.get(list));
    ASSERT_EQ(later.size(), 2u);
    EXPECT_GT(later[1], lines[1]);

    // A list file keeps its own lines and gets the library's line added ...
    files::writeWhole(updatepz + "pzversion", "version list\r\nother 1.0");
    // The library's line is appended after the existing lines, ending in CRLF.
    EXPECT_EQ(f.get(list), "version list\r\nother 1.0\r\n" + later[1] + "\r\n");
    // ... unless it names the library itself, then it is answered as it is.
    files::writeWhole(updatepz + "pzversion", "version\r\ngzpzfile 2024.3.1\r\n");
    // Here the list is returned byte for byte, with no line added.
    EXPECT_EQ(f.get(list), "version\r\ngzpzfile 2024.3.1\r\n");
}

// A manual rule reported by one user reaches the library after the maintainer adds it.
TEST(RuleSharing, AReportedRuleEndsUpInThePublishedLibrary) {
    SharingFixture f;
    f.get(kManualReport);

    FakeHost host;
    AppContext ctx;
    ctx.host = &host;
    // App and data folders are the same, so the editor finds both databases in the program folder.
    ctx.folders.appFolder = ctx.folders.dataFolder = f.program.path();
    createRuleDatabase(f.program.path() + kRuleDatabaseFile, false);
    // The server's user database becomes the editor's user-rule database, so the reported row
    // appears in its grid.
    ASSERT_TRUE(files::copy(f.userDb, f.program.path() + kUserRuleDatabaseFile));
    RuleEditor ed(ctx);
    ruleeditor::FormCreate(ed);
    ruleeditor::FormShow(ed);
    // Exactly one row should appear: the manual report.
    ASSERT_EQ(ed.DBGrid2->rows.size(), 1u);
    ruleeditor::DBGrid2DblClick(ed);
    ruleeditor::Button1Click(ed);
    ruleeditor::Button5Click(ed);
    EXPECT_TRUE(host.messages.empty());

    // After the steps above, with no message shown, the library should hold just the reported
    // rule, with its fields as reported.
    ASSERT_EQ(ctx.library.count(), 1);
    EXPECT_EQ(ctx.library.at(0).webadd, "http://www.example.com/news/1.html");
    EXPECT_EQ(ctx.library.at(0).btbznohave, gbk(u8"广告"));
    EXPECT_TRUE(ctx.library.at(0).nolink);

    ASSERT_TRUE(files::makeDirs(f.server.path() + "updatepz/"));
    ASSERT_TRUE(files::copy(f.program.path() + "gzpzfile", f.server.path() + "updatepz/gzpzfile"));
    // The published library must equal the copy under inifile/, so the program-folder gzpzfile and
    // that copy hold the same bytes.
    EXPECT_EQ(f.get("/dudadavod/updatepz/gzpzfile.zip"), files::read(f.program.path() + "inifile/gzpzfile"));
}

}  // namespace
