// chengyue-collect as a job runs it: its options, output and exit codes, and runs killed at
// several points and taken up with --resume, which must end as if never interrupted.
#include "base/bytes.h"
#include "base/files.h"
#include "base/listfiles.h"
#include "base/version.h"
#include "collect/runjournal.h"
#include "rules/settingsfile.h"

#include "articlesite.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <signal.h>

namespace {

namespace fs = std::filesystem;
using bytes::gbk;
using Lines = std::vector<std::string>;

// chengyue-collect with these arguments, its standard output read line by line.
class Tool : public loopback::ChildProcess {
public:
    explicit Tool(std::vector<std::string> args) : ChildProcess(withProgram(std::move(args)), SIGKILL) {}
    // Reads its output to the end first, so it never waits on a full pipe.
    int wait() {
        while (line()) {
        }
        return ChildProcess::wait();
    }

private:
    static std::vector<std::string> withProgram(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(CHENGYUE_BUILD_DIR) + "/chengyue-collect");
        return args;
    }
};

std::map<std::string, std::string> contentsOf(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // A kill in the middle of a write leaves the writer's temporary; the start of a
        // later run removes such leftovers, not the resume.
        if (entry.is_regular_file() && name.find(".~wr") == std::string::npos) found[name] = loopback::readFile(entry.path());
    }
    return found;
}

// A site of 30 articles, some of two pages, one missing and one without a body, each
// answer after a short wait, and a settings file for it as the window saves one.
struct ToolSite {
    ArticleSite site{[](const std::string&) { return std::chrono::milliseconds(15); }};
    loopback::TempDir dir;
    std::string settings = dir.str() + "pz.ini";
    std::string list = dir.str() + "links.txt";

    ToolSite() {
        using K = ArticleSite::Kind;
        std::string links, listPage = "<html><body>";
        for (int i = 1; i <= 30; ++i) {
            const std::string n = std::to_string(i);
            const std::string title = gbk(u8"第") + n + gbk(u8"篇");
            if (i == 7) site.page("/a/" + n + ".htm", K::Missing);
            else if (i == 11) site.page("/a/" + n + ".htm", K::NoBody, title);
            else if (i % 4 == 0) {
                site.page("/a/" + n + ".htm", K::Article, title, gbk(u8"正文") + n, n + "_2.htm");
                site.page("/a/" + n + "_2.htm", K::Article, title, gbk(u8"续页") + n);
            } else site.page("/a/" + n + ".htm", K::Article, title, gbk(u8"正文") + n);
            links += site.url("/a/" + n + ".htm") + "\r\n";
            listPage += "<a href=\"a/" + n + ".htm\">" + n + "</a><a href=\"../about.html\">about</a>";
        }
        site.raw("/list.html", listPage + "</body></html>");
        loopback::writeFile(list, links);
        CollectorSettings s;
        s.RadioButton3 = false;  // the manual rule fits the site
        s.RadioButton4 = true;
        s.Edit18 = "/a/";
        if (!writeSettingsFile(s, settings)) throw std::runtime_error("cannot write the settings");
    }
    std::vector<std::string> args(const std::string& out, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> all = {"--settings", settings, "--list", list, "--out", out};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

TEST(CollectTool, TellsHowItWentByItsExitCodeAndOutput) {
    ToolSite t;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> outputHas;  // in its standard output
    };
    const std::string out = t.dir.str() + "out";
    const Case cases[] = {
        {"help", {"--help"}, 0, {"usage: chengyue-collect --settings FILE.ini"}},
        {"version", {"--version"}, 0, {std::string("chengyue-collect ") + kVersion}},
        {"no options", {}, 1, {}},
        {"both --list and --page", t.args(out, {"--page", t.site.url("/list.html")}), 1, {}},
        {"jobs out of bounds", t.args(out, {"--jobs", "33"}), 1, {}},
        {"no settings file", {"--settings", t.dir.str() + "none.ini", "--list", t.list, "--out", out}, 1, {}},
        {"some failed, plain lines", t.args(out, {"--jobs", "4"}), 2,
         {"1/30 written " + t.site.url("/a/1.htm"), "7/30 failed " + t.site.url("/a/7.htm") + "  HTTP/1.1 404 Not Found",
          "30 of 30 articles, 28 written, 2 failed"}},
        {"json", t.args(t.dir.str() + "json", {"--json"}), 2,
         {"{\"number\":4,\"address\":\"" + t.site.url("/a/4.htm") + "\",\"status\":\"written\",\"pages\":2,\"done\":4,\"total\":30}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tool tool(c.args);
        std::string output;
        while (const auto line = tool.line()) output += *line + "\n";
        EXPECT_EQ(tool.wait(), c.exit);
        for (const auto& part : c.outputHas) EXPECT_NE(output.find(part), std::string::npos) << output;
    }
    // What the window would retry in its browser is in the failed list, each page once.
    EXPECT_EQ(loopback::readFile(t.dir.path() / "out" / files::fsName(outputlayout::failedListName())),
              t.site.url("/a/11.htm") + "\r\n" + t.site.url("/a/7.htm") + "\r\n");
    EXPECT_FALSE(fs::exists(t.dir.path() / "out" / ".chengyue-run"));
}

TEST(CollectTool, HarvestsAListPageWithTheSettingsLinkTests) {
    ToolSite t;
    const std::string out = t.dir.str() + "harvested";
    Tool tool({"--settings", t.settings, "--page", t.site.url("/list.html"), "--out", out, "--json"});
    EXPECT_EQ(tool.wait(), 2);
    // The about links fail the settings' "/a/" test; the articles are listed once each.
    EXPECT_EQ(loopback::readFile(fs::path(out) / files::fsName(outputlayout::linkListName())), loopback::readFile(t.list));
    EXPECT_TRUE(fs::exists(fs::path(out) / "30.htm"));
}

TEST(CollectTool, TheSmartRuleLeavesPagesWithoutALibraryRowToTheFinderUnlessItIsOff) {
    ArticleSite site;
    loopback::TempDir dir;
    const std::string para = gbk(u8"本市将于下月起新开通三条通勤快线，线路分别连接北部新区、高铁站和老城区，全部采用纯电动公交车。");
    const std::string related = gbk(u8"地铁四号线年底通车");
    site.raw("/n/1.htm", "<html><head><meta charset=\"gbk\"><title>" + gbk(u8"三条快线下月开通_城市新闻网") +
                             "</title></head><body><div class=\"nav\"><a href=\"/\">" + gbk(u8"首页") +
                             "</a></div><h1>" + gbk(u8"三条快线下月开通") + "</h1><div class=\"text\"><p>" + para +
                             "</p><p>" + para + "</p></div><div class=\"rel\"><a href=\"/n/2.htm\">" + related +
                             "</a></div></body></html>");
    const std::string list = dir.str() + "links.txt";
    loopback::writeFile(list, site.url("/n/1.htm") + "\r\n");
    for (const bool autofind : {true, false}) {
        SCOPED_TRACE(autofind);
        CollectorSettings s;  // the smart rule, and no library beside the program
        s.autofind = autofind;
        const std::string settings = dir.str() + "pz.ini", out = dir.str() + (autofind ? "on" : "off");
        ASSERT_TRUE(writeSettingsFile(s, settings));
        EXPECT_EQ(Tool({"--settings", settings, "--list", list, "--out", out}).wait(), autofind ? 0 : 2);
        const fs::path article = fs::path(out) / "1.htm";
        // Off, the built-in guesses find no block named "content" and the page is failed.
        ASSERT_EQ(fs::exists(article), autofind);
        if (!autofind) continue;
        const std::string written = loopback::readFile(article);
        EXPECT_NE(written.find(para), std::string::npos);
        EXPECT_EQ(written.find(related), std::string::npos);
    }
}

TEST(CollectTool, ARunKilledAnywhereAndResumedEndsAsIfNeverInterrupted) {
    ToolSite t;
    // The same folder for every run: the import list holds full paths.
    const fs::path out = t.dir.path() / "out";
    ASSERT_EQ(Tool(t.args(out.string(), {"--jobs", "4"})).wait(), 2);
    const auto whole = contentsOf(out);

    struct Case {
        int signal;
        int linesBefore;  // article lines read before the signal: a random point after them
        int jobs;
        int exit;         // of the interrupted run
    };
    const Case cases[] = {
        {SIGKILL, 0, 1, 128 + SIGKILL}, {SIGKILL, 3, 4, 128 + SIGKILL}, {SIGKILL, 12, 1, 128 + SIGKILL},
        {SIGKILL, 25, 8, 128 + SIGKILL}, {SIGINT, 5, 4, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " after " + std::to_string(c.linesBefore));
        fs::remove_all(out);
        {
            Tool tool(t.args(out.string(), {"--json", "--jobs", std::to_string(c.jobs)}));
            for (int i = 0; i < c.linesBefore; ++i) ASSERT_TRUE(tool.line());
            tool.signal(c.signal);
            const int exit = tool.wait();
            // It finished before the signal came (or the signal caught it on its way out):
            // there is nothing to take up, and a second run in the same folder would add to
            // its failed list.
            if (fs::exists(out) && !fs::exists(runjournal::pathIn(out.string() + "/")) && contentsOf(out) == whole) continue;
            EXPECT_EQ(exit, c.exit);
        }
        EXPECT_EQ(Tool(t.args(out.string(), {"--resume", "--json", "--jobs", std::to_string(c.jobs)})).wait(), 2);
        EXPECT_EQ(contentsOf(out), whole);
    }
}

}  // namespace
