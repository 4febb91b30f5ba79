// Rule sharing through chengyue-server: reports stored as user rows, the maintainer's library published.
#include "app/appcontext.h"
#include "app/bytes.h"
#include "app/files.h"
#include "collect/httpclient.h"
#include "rules/libraryfile.h"
#include "rules/ruledatabase.h"

#include "../engine/fakehost.h"
#include "../engine/scratchfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using bytes::gbk;

// chengyue-server on 127.0.0.1 and a free port, stopped at the end of the test.
class ServerProcess {
public:
    ServerProcess(const std::string& dataFolder, const std::string& userDb) {
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string program = std::string(CHENGYUE_BUILD_DIR) + "/chengyue-server";
            ::execl(program.c_str(), program.c_str(), "--port", "0", "--data", dataFolder.c_str(), "--userdb",
                    userDb.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        m_output = ::fdopen(out[0], "r");
        char line[256];
        int port = 0;
        if (m_output && std::fgets(line, sizeof line, m_output) &&
            std::sscanf(line, "listening on 127.0.0.1:%d", &port) == 1)
            m_base = "http://127.0.0.1:" + std::to_string(port);
    }
    ~ServerProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output) std::fclose(m_output);
    }
    // "http://127.0.0.1:port", empty when the server did not come up.
    const std::string& base() const { return m_base; }

private:
    pid_t m_pid = -1;
    FILE* m_output = nullptr;
    std::string m_base;
};

struct SharingFixture {
    ScratchFolder server;   // its data folder and the user-rules database
    ScratchFolder program;  // the maintainer's program folder
    std::string userDb = server.path() + "userrules.db";
    ServerProcess process{server.path(), userDb};
    HttpClient http;

    std::string get(const std::string& pathAndQuery) { return http.get(process.base() + pathAndQuery); }
    RuleListing userRows() {
        RuleDatabase db;
        std::string error;
        EXPECT_EQ(db.open(userDb, error), RuleDatabase::Opened::Connected) << error;
        return db.list("select * from vkwebtab order by rowid");
    }
};

const std::string kManualReport =
    "/dudadavod/getadd/vkput.asp?webbz=http://list.example.com/news/&iszn=0&bt1=<h1&bt2=</h1>&bt3=&bt4=" +
    gbk(u8"广告") + "&nl1=<div&nl2=</div>&nl3=content&nl4=&use=someone@example.com&nos=1&noi=0&nol=1&shw=0" +
    "&webadd=http://www.example.com/news/1.html";

TEST(RuleSharing, ReportsAreStoredAsUserRows) {
    SharingFixture f;
    ASSERT_FALSE(f.process.base().empty());
    f.get(kManualReport);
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
    for (const auto& [column, value] : manual) EXPECT_EQ(rows.value(0, column), value) << column;
    EXPECT_EQ(rows.value(0, "savetime").size(), 19u);
    EXPECT_EQ(rows.value(1, "webbz"), "http://smart.example.com/");
    EXPECT_EQ(rows.value(1, "mark"), "0");
    EXPECT_EQ(rows.value(1, "btbzstart"), "");
    // The report log is still kept beside the database.
    EXPECT_TRUE(files::isFile(f.server.path() + "reports.log"));
}

TEST(RuleSharing, VersionListFollowsThePlacedLibrary) {
    SharingFixture f;
    ASSERT_FALSE(f.process.base().empty());
    EXPECT_THROW(f.get("/dudadavod/updatepz/pzversion.asp?user=a@b.c"), HttpError);  // nothing published yet

    const std::string updatepz = f.server.path() + "updatepz/";
    files::writeWhole(updatepz + "pzversion", "version list\r\nother 1.0\r\ngzpzfile 1.0.0.1\r\n");
    EXPECT_EQ(f.get("/dudadavod/updatepz/pzversion.asp?user=a@b.c"), "version list\r\nother 1.0\r\ngzpzfile 1.0.0.1\r\n");

    SiteRule rule;
    rule.webbz = "a";
    libraryfile::writeLibrary({rule}, f.program.path() + "pzfile~1", updatepz + "gzpzfile");
    const auto older = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(updatepz + "gzpzfile", older);
    const auto lines = bytes::splitLines(f.get("/dudadavod/updatepz/pzversion.asp?user=a@b.c"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "version list");
    EXPECT_EQ(lines[1], "other 1.0");
    EXPECT_EQ(lines[2].substr(0, 9), "gzpzfile ");
    EXPECT_GT(lines[2], "gzpzfile 1.0.0.1");  // so collectors holding the old one fetch it

    // A library generated later gives a line that sorts after the earlier one.
    fs::last_write_time(updatepz + "gzpzfile", older + std::chrono::hours(24));
    EXPECT_GT(bytes::splitLines(f.get("/dudadavod/updatepz/pzversion.asp"))[2], lines[2]);
    EXPECT_EQ(f.get("/dudadavod/updatepz/gzpzfile.zip"), files::read(updatepz + "gzpzfile"));

    // Without a list file the library alone is listed.
    files::remove(updatepz + "pzversion");
    const auto alone = bytes::splitLines(f.get("/dudadavod/updatepz/pzversion.asp"));
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[0], "version");
    EXPECT_EQ(alone[1].substr(0, 9), "gzpzfile ");
}

// A manual rule reported by one user reaches the library after the maintainer adds it.
TEST(RuleSharing, AReportedRuleEndsUpInThePublishedLibrary) {
    SharingFixture f;
    ASSERT_FALSE(f.process.base().empty());
    f.get(kManualReport);

    FakeHost host;
    AppContext ctx;
    ctx.host = &host;
    ctx.folders.appFolder = f.program.path();
    createRuleDatabase(f.program.path() + kRuleDatabaseFile, false);
    ASSERT_TRUE(files::copy(f.userDb, f.program.path() + kUserRuleDatabaseFile));
    RuleEditor ed(ctx);
    ruleeditor::FormCreate(ed);
    ruleeditor::FormShow(ed);
    ASSERT_EQ(ed.DBGrid2->rows.size(), 1u);
    ruleeditor::DBGrid2DblClick(ed);
    ruleeditor::Button1Click(ed);
    ruleeditor::Button5Click(ed);
    EXPECT_TRUE(host.messages.empty());

    ASSERT_EQ(ctx.library.count(), 1);
    EXPECT_EQ(ctx.library.slots[0].webadd, "http://www.example.com/news/1.html");
    EXPECT_EQ(ctx.library.slots[0].btbznohave, gbk(u8"广告"));
    EXPECT_TRUE(ctx.library.slots[0].nolink);

    ASSERT_TRUE(files::makeDirs(f.server.path() + "updatepz/"));
    ASSERT_TRUE(files::copy(f.program.path() + "gzpzfile", f.server.path() + "updatepz/gzpzfile"));
    EXPECT_EQ(f.get("/dudadavod/updatepz/gzpzfile.zip"), files::read(f.program.path() + "inifile/gzpzfile"));
}

}  // namespace
