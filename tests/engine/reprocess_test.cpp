// The passes of the reprocessing tab: the list file, replace, delete, title and re-extraction.
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "extract/articlewriter.h"
#include "reprocess/listfile.h"
#include "reprocess/reextract.h"
#include "reprocess/replacepass.h"
#include "reprocess/titlepass.h"
#include "state/appcontext.h"

#include "fakehost.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using bytes::gbk;

const std::string kDone = gbk(u8"处理成功");

// The tab with an empty window and its files in a scratch folder.
struct Tab {
    ScratchFolder dir;
    FakeHost host;
    AppContext ctx;

    Tab() {
        ctx.host = &host;
        ctx.folders.iniFile = dir.path() + "config/vkwebdatapz.ini";
    }
    std::string path(const std::string& name) const { return dir.path() + name; }
    void write(const std::string& name, const std::string& content) const { files::writeWhole(path(name), content); }
    std::string read(const std::string& name) const { return files::read(path(name)).value_or("<missing>"); }
    // Writes a list file with these lines (CR LF) and puts it into Edit9.
    void list(const std::vector<std::string>& lines, const std::string& name = "list.txt") {
        write(name, bytes::joinLines(lines));
        ctx.settings.Edit9 = path(name);
    }
};

using Handler = void (*)(AppContext&);

const std::string kHeader = gbk(u8"澄岳文编软件导入文件列表");
const std::string kImportListName = gbk(u8"导入文件列表.txt");
const std::string kSources = gbk(u8"源文件/");

// A collected output folder (the scratch folder itself) with the template beside the program
// and the manual rule set to cut <h1 ...> titles and <div class="content"> bodies.
struct Collected : Tab {
    Collected() {
        ctx.folders.appFolder = ctx.folders.dataFolder = path("app/");
        files::writeWhole(path("app/inifile/model.htm"), gbk(u8"<title>vktitle</title>\nvk正文内容\n"));
        ctx.settings.Edit3 = dir.path();
        ctx.settings.RadioButton3 = false;
        ctx.settings.RadioButton4 = true;
    }
    static std::string page(const std::string& title, const std::string& body) {
        return "<html><body><h1 class=t>" + title + "</h1><div class=\"content\">" + body + "</div></body></html>";
    }
    // What the article writer makes of page(title, body); the cleaned body is in line-list form.
    static std::string article(const std::string& title, const std::string& body) {
        return "<title>" + title + "</title>\r\n<div id=vkcontent>" + body + "\r\n</div>\r\n";
    }
};

}  // namespace

TEST(ListFile, BrowseRemembersTheChosenFile) {
    struct DialogHost : FakeHost {
        std::vector<FileDialogOptions> dialogs;
        std::optional<std::string> chooseOpenFile(const FileDialogOptions& options) override {
            dialogs.push_back(options);
            return FakeHost::chooseOpenFile(options);
        }
    };
    struct Case { std::optional<std::string> answer; const char* wantEdit9; const char* wantRemembered; };
    const Case cases[] = {
        {"/data/" + gbk(u8"导入文件列表.txt"), nullptr, nullptr},
        {std::nullopt, "old.txt", "/before/list.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or("cancelled"));
        Tab tab;
        DialogHost host;
        tab.ctx.host = &host;
        host.fileAnswers.push_back(c.answer);
        writeinifile(tab.ctx.folders.iniFile, "SOFTini", "clfile", "/before/list.txt");
        tab.ctx.settings.Edit9 = "old.txt";

        Button16Click(tab.ctx);

        ASSERT_EQ(host.dialogs.size(), 1u);
        EXPECT_EQ(host.dialogs[0].gbkTitle, gbk(u8"选择处理的列表文件"));
        EXPECT_EQ(host.dialogs[0].gbkFilter, gbk(u8"列表文件(*.txt)|*.txt"));
        EXPECT_EQ(host.dialogs[0].presetPath, "/before/list.txt");
        const std::string wantEdit9 = c.wantEdit9 ? c.wantEdit9 : *c.answer;
        const std::string wantRemembered = c.wantRemembered ? c.wantRemembered : *c.answer;
        EXPECT_EQ(tab.ctx.settings.Edit9.get(), wantEdit9);
        EXPECT_EQ(readinifile(tab.ctx.folders.iniFile, "SOFTini", "clfile", ""), wantRemembered);
    }
}

TEST(ListFile, FindsFilesBesideTheListUnderTheirOwnNames) {
    Tab tab;
    // A GBK character whose second byte is a backslash must not be taken for a separator.
    const std::string trailSlash = gbk(u8"乗");
    ASSERT_EQ(trailSlash[1], '\\');
    tab.write("a.htm", "a");
    tab.write(trailSlash + ".htm", "b");
    files::makeDirs(tab.path("sub"));
    const std::string folder = tab.dir.path();

    struct Case { std::string line, want; };
    const Case cases[] = {
        {tab.path("a.htm"), tab.path("a.htm")},
        {gbk(u8"D:\\采集数据\\a.htm"), tab.path("a.htm")},
        {"C:a.htm", tab.path("a.htm")},
        {"/elsewhere/data/a.htm", tab.path("a.htm")},
        {gbk(u8"D:\\采集数据\\") + trailSlash + ".htm", tab.path(trailSlash + ".htm")},
        {"a.htm", tab.path("a.htm")},
        {gbk(u8"D:\\采集数据\\missing.htm"), ""},
        {"D:\\data\\sub", ""},  // a folder is not a file
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(resolveListedFile(folder, c.line), c.want);
    }
}

TEST(ReplacePass, WorksOnListsFromAnotherComputer) {
    Tab tab;
    tab.write("1.htm", "old\n");
    tab.write("2.htm", "old");
    tab.list({gbk(u8"澄岳文编软件导入文件列表"), gbk(u8"D:\\采集数据\\1.htm"), gbk(u8"D:\\采集数据\\gone.htm"), "",
              "E:/other/2.htm"});
    tab.ctx.settings.Edit5 = "old";
    tab.ctx.settings.Edit8 = "new";

    Button15Click(tab.ctx);

    EXPECT_EQ(tab.read("1.htm"), "new\r\n");
    EXPECT_EQ(tab.read("2.htm"), "new\r\n");
    EXPECT_EQ(tab.host.messages, std::vector<std::string>{kDone});
}

TEST(ReplacePass, AppliesTheFourPairsInOrderAndSavesEveryFile) {
    struct Case { const char* page; std::vector<std::string> pairs; const char* want; };
    const Case cases[] = {
        // Found only in another letter case: nothing changes, yet the file is saved in line-list form.
        {"x ABC y\nz", {"abc", "X"}, "x ABC y\r\nz\r\n"},
        {"abc ABC aBc", {"abc", "X"}, "X X X\r\n"},
        // Each pair works on the result of the one before.
        {"a", {"a", "b", "b", "c", "c", "d", "d", "e"}, "e\r\n"},
        {"a-b", {"", "z", "a", "", "", "", "b", "B"}, "-B\r\n"},
        {"nothing\r\rhere", {"missing", "x"}, "nothing\r\n\r\nhere\r\n"},
        {"", {"a", "b"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Tab tab;
        tab.write("p.htm", c.page);
        tab.list({tab.path("p.htm")});
        BoundText* fields[] = {&tab.ctx.settings.Edit5,  &tab.ctx.settings.Edit8,  &tab.ctx.settings.Edit10,
                               &tab.ctx.settings.Edit11, &tab.ctx.settings.Edit12, &tab.ctx.settings.Edit13,
                               &tab.ctx.settings.Edit14, &tab.ctx.settings.Edit15};
        for (size_t i = 0; i < c.pairs.size(); ++i) *fields[i] = c.pairs[i];

        Button15Click(tab.ctx);

        EXPECT_EQ(tab.read("p.htm"), c.want);
        EXPECT_EQ(tab.host.messages, std::vector<std::string>{kDone});
    }
}

TEST(Reprocess, NothingHappensWithoutTheListFile) {
    const Handler handlers[] = {Button15Click, Button27Click, Button17Click, Button22Click};
    for (const Handler run : handlers) {
        Tab tab;
        tab.write("p.htm", "<html><title>t</title><h1>x</h1>abc<div>d</div>\n");
        tab.ctx.settings.Edit9 = tab.path("missing.txt");
        tab.ctx.settings.Edit5 = "abc";
        tab.ctx.settings.Edit8 = "X";
        tab.ctx.settings.Edit21 = "<div";
        tab.ctx.settings.Edit22 = "</div>";
        tab.ctx.settings.ComboBox3.items = {"<h1>"};
        tab.ctx.settings.ComboBox4.items = {"</h1>"};

        run(tab.ctx);

        EXPECT_TRUE(tab.host.messages.empty());
        EXPECT_EQ(tab.read("p.htm"), "<html><title>t</title><h1>x</h1>abc<div>d</div>\n");
    }
}

TEST(Reprocess, AFileThatCannotBeReadOrWrittenEndsThePassNamingIt) {
    // Paths that exist as files but cannot be read, or cannot be replaced, whoever runs the tests.
    struct Case { Handler run; std::string bad, message; };
    const Case cases[] = {
        {Button15Click, "/proc/self/mem", gbk(u8"无法读取文件：/proc/self/mem")},
        {Button15Click, "/proc/self/status", gbk(u8"无法写入文件：/proc/self/status")},
        {Button27Click, "/proc/self/mem", gbk(u8"无法读取文件：/proc/self/mem")},
        {Button17Click, "/proc/self/mem", gbk(u8"无法读取文件：/proc/self/mem")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        Tab tab;
        tab.write("1.htm", "<p><title>t</title>Name:<h1>one</h1>");
        tab.write("2.htm", "<p><title>t</title>Name:<h1>two</h1>");
        tab.list({tab.path("1.htm"), c.bad, tab.path("2.htm")});
        tab.ctx.settings.Edit5 = "Name";
        tab.ctx.settings.Edit8 = "Nom";
        tab.ctx.settings.Edit21 = "Name";
        tab.ctx.settings.Edit22 = ":";
        tab.ctx.settings.ComboBox3.items = {"<h1>"};
        tab.ctx.settings.ComboBox4.items = {"</h1>"};

        c.run(tab.ctx);

        EXPECT_EQ(tab.host.messages, std::vector<std::string>{c.message});
        EXPECT_NE(tab.read("1.htm"), "<p><title>t</title>Name:<h1>one</h1>");  // done before the bad file
        EXPECT_EQ(tab.read("2.htm"), "<p><title>t</title>Name:<h1>two</h1>");  // never reached
    }
}

TEST(DeletePass, RemovesTheBlocksOfTheThreeRules) {
    struct Rule { std::string start, end, have, notHave; };
    struct Case { std::string page; Rule rules[3]; std::string want; };
    const std::string ad = gbk(u8"广告");
    const Case cases[] = {
        // Only blocks holding the word go; a block opened inside goes with its outer block.
        {"<p>a</p><div class=ad>" + ad + "<div class=adx>x</div>y</div><div class=ad>news</div>\n",
         {{"<div class=ad", "</div>", ad, ""}},
         "<p>a</p><div class=ad>news</div>\r\n"},
        {"<div class=ad>" + ad + "</div><DIV class=ad>keep</DIV>",
         {{"<div class=ad", "</div>", "", "keep"}},
         "<DIV class=ad>keep</DIV>\r\n"},
        // Each rule reads the file as the rule before left it.
        {"a<!--c-->b<script>s</script>c<div class=ad>x</div>d",
         {{"<!--", "-->", "", ""}, {"<script", "</script>", "", ""}, {"<div class=ad", "</div>", "", ""}},
         "abcd\r\n"},
        {"a<s>1</s>b<t>2</t>c", {{"<s>", "</s>", "", ""}, {"<t>", "", "", ""}, {"", "</t>", "", ""}}, "ab<t>2</t>c\r\n"},
        // Nothing removed: the file is not rewritten, so its line ends stay as they were.
        {"a\nb<div class=ad>x</div>\n", {{"<div class=ad", "</div>", ad, ""}}, "a\nb<div class=ad>x</div>\n"},
        {"a\nb\n", {{"<x>", "</x>", "", ""}, {"<y>", "</y>", "", ""}, {"<z>", "</z>", "", ""}}, "a\nb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Tab tab;
        tab.write("p.htm", c.page);
        tab.list({tab.path("p.htm")});
        auto& s = tab.ctx.settings;
        BoundText* fields[3][4] = {{&s.Edit21, &s.Edit22, &s.Edit23, &s.Edit24},
                                   {&s.Edit25, &s.Edit26, &s.Edit27, &s.Edit28},
                                   {&s.Edit29, &s.Edit30, &s.Edit31, &s.Edit32}};
        for (int r = 0; r < 3; ++r) {
            *fields[r][0] = c.rules[r].start;
            *fields[r][1] = c.rules[r].end;
            *fields[r][2] = c.rules[r].have;
            *fields[r][3] = c.rules[r].notHave;
        }

        Button27Click(tab.ctx);

        EXPECT_EQ(tab.read("p.htm"), c.want);
        EXPECT_EQ(tab.host.messages, std::vector<std::string>{kDone});
    }
}

TEST(DeletePass, NeedsTheFirstStartAndEndMarkers) {
    struct Case { const char* start; const char* end; };
    const Case cases[] = {{"<div", ""}, {"", "</div>"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "|" + c.end);
        Tab tab;
        tab.write("p.htm", "<div>x</div>\n");
        tab.list({tab.path("p.htm")});
        tab.ctx.settings.Edit21 = c.start;
        tab.ctx.settings.Edit22 = c.end;
        tab.ctx.settings.Edit25 = "<div";
        tab.ctx.settings.Edit26 = "</div>";

        Button27Click(tab.ctx);

        EXPECT_EQ(tab.host.messages, std::vector<std::string>{gbk(u8"起始标志和结束标志不能为空")});
        EXPECT_EQ(tab.read("p.htm"), "<div>x</div>\n");
    }
}

TEST(TitlePass, WritesTheCutTitleIntoTheTitleElement) {
    struct Case { std::string page, want; bool logged; };
    const Case cases[] = {
        {"<html><head><TITLE>Old</TITLE></head><body><h1>New</h1></body></html>",
         "<html><head><title>New</TITLE></head><body><h1>New</h1></body></html>\r\n", false},
        {"<html>\n<title>\nOld\n</title>\n<h1 class=t>New</h1>", "<html>\r\n<title>New</title>\r\n<h1 class=t>New</h1>\r\n",
         false},
        // Left untouched: the element at the very first byte, no element, no closing tag, an empty title.
        {"<title>Old</title><h1>New</h1>\n", "<title>Old</title><h1>New</h1>\n", false},
        {"<html><h1>New</h1>\n", "<html><h1>New</h1>\n", false},
        {"<html><title>Old<h1>New</h1>\n", "<html><title>Old<h1>New</h1>\n", false},
        {"<html><title>Old</title><h1></h1>\n", "<html><title>Old</title><h1></h1>\n", false},
        // No start code: the failure goes to the collection log.
        {"<html><title>Old</title>\n", "<html><title>Old</title>\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Tab tab;
        tab.write("p.htm", c.page);
        tab.list({tab.path("p.htm")});
        tab.ctx.settings.ComboBox3.items = {"<h1"};
        tab.ctx.settings.ComboBox4.items = {"</h1>"};

        Button17Click(tab.ctx);

        EXPECT_EQ(tab.read("p.htm"), c.want);
        EXPECT_EQ(tab.host.messages, std::vector<std::string>{kDone});
        const std::vector<std::string> wantLog{gbk(u8"失败3：") + tab.path("p.htm") + gbk(u8" :不存在开始代码")};
        EXPECT_EQ(tab.host.logLines, c.logged ? wantLog : std::vector<std::string>{});
    }
}

TEST(ReExtraction, ListsThePageItWritesInTheOutputFoldersImportList) {
    // Which import list a run left set up, and whether the output folder has one yet.
    struct Case { const char* name; bool runList; bool runListElsewhere; bool listExists; };
    const Case cases[] = {
        {"after a run into this folder", true, false, true},
        {"no run since the program started", false, false, false},
        {"no run, list present", false, false, true},
        {"last run wrote elsewhere", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collected tab;
        const std::string list = tab.path(kImportListName);
        const std::string elsewhere = tab.path("other/") + kImportListName;
        if (c.listExists) tab.write(kImportListName, kHeader + "\r\n");
        if (c.runListElsewhere) tab.write("other/" + kImportListName, kHeader + "\r\n");
        if (c.runList) tab.ctx.article.importListPath = c.runListElsewhere ? elsewhere : list;
        const std::string source = tab.path(kSources + "100~1.htm");
        files::writeWhole(source, Collected::page("T", "body"));
        tab.ctx.article.currentAddress = tab.ctx.article.articleAddress = source;

        EXPECT_EQ(clwebnl(tab.ctx, 1, source, "", 1), "");

        EXPECT_EQ(tab.read("100.htm"), Collected::article("T", "body"));
        EXPECT_EQ(tab.read(kImportListName), kHeader + "\r\n" + tab.path("100.htm") + "\r\n");
        if (c.runListElsewhere) {
            EXPECT_EQ(files::read(elsewhere), kHeader + "\r\n");
        }
    }
}

namespace {

// Sees what the window would show each time the pass lets it process events, and can tick the stop box.
struct WatchingHost : FakeHost {
    AppContext* ctx = nullptr;
    std::vector<std::string> shown;  // Label12 while the progress panel is visible
    int tickStopAtPump = 0;          // 1-based pump at which the user ticks the stop box; 0: never
    void processEvents() override {
        FakeHost::processEvents();
        shown.push_back(ctx->window.Panel3Visible.get() ? ctx->window.Label12.get() : "<panel hidden>");
        if (eventPumps == tickStopAtPump) ctx->window.CheckBox2 = true;
    }
};

// An output folder after a run: article pages 1 to 6 listed (some in the form another computer
// wrote them), pages 2, 4, 5 and 6 deleted since, source copies for all but 5, the one of 6 without
// a body. The pages still there hold raw pages, so a page cut again from itself is told apart
// from one cut from its copy.
struct ReExtractionRun : Collected {
    WatchingHost watcher;
    ReExtractionRun() {
        watcher.ctx = &ctx;
        ctx.host = &watcher;
        ctx.article.linkIndex = 7;
        write("1.htm", page("One", "own1"));
        write("3.htm", page("Three", "own3"));
        for (const char* n : {"1", "2", "3", "4"})
            write(kSources + n + "~1.htm", page(std::string("Src") + n, std::string("src") + n));
        write(kSources + "6~1.htm", "<html><h1 class=t>No body</h1></html>");
        list({kHeader, path("1.htm"), gbk(u8"D:\\采集数据\\2.htm"), "/other/computer/3.htm", path("4.htm"),
              path("5.htm"), path("6.htm")},
             kImportListName);
    }
};

}  // namespace

TEST(ReExtraction, WritesArticlesAgainFromTheirSourceCopies) {
    struct Case { bool onlyMissing; std::string one, three; };
    const Case cases[] = {
        // Only the missing pages are written, from their "~1" copies.
        {true, Collected::page("One", "own1"), Collected::page("Three", "own3")},
        // Every page: those still there are cut again from themselves.
        {false, Collected::article("One", "own1"), Collected::article("Three", "own3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onlyMissing);
        ReExtractionRun run;
        run.ctx.settings.CheckBox5 = c.onlyMissing;
        // Pages written that the list names only in another computer's form are added.
        const std::string wantList =
            run.read(kImportListName) + run.path("2.htm") + "\r\n" + (c.onlyMissing ? "" : run.path("3.htm") + "\r\n");

        Button22Click(run.ctx);

        EXPECT_EQ(run.read("1.htm"), c.one);
        EXPECT_EQ(run.read("2.htm"), Collected::article("Src2", "src2"));
        EXPECT_EQ(run.read("3.htm"), c.three);
        EXPECT_EQ(run.read("4.htm"), Collected::article("Src4", "src4"));
        EXPECT_FALSE(files::exists(run.path("5.htm")));
        // No body found again: nothing written and nothing recorded.
        EXPECT_FALSE(files::exists(run.path("6.htm")));
        EXPECT_FALSE(files::exists(run.path(gbk(u8"不能成功导入的文件.txt"))));
        EXPECT_FALSE(files::exists(run.path("2~1.htm")));
        EXPECT_EQ(run.read(kImportListName), wantList);

        std::vector<std::string> wantShown;
        if (!c.onlyMissing) wantShown.push_back("7:" + run.path("1.htm"));
        wantShown.push_back("7:" + run.path(kSources + "2~1.htm"));
        if (!c.onlyMissing) wantShown.push_back("7:" + run.path("3.htm"));
        wantShown.push_back("7:" + run.path(kSources + "4~1.htm"));
        wantShown.push_back("7:" + run.path(kSources + "6~1.htm"));
        EXPECT_EQ(run.watcher.shown, wantShown);
        EXPECT_FALSE(run.ctx.window.Panel3Visible.get());
        EXPECT_EQ(run.watcher.messages, std::vector<std::string>{kDone});
        EXPECT_TRUE(run.watcher.logLines.empty());
    }
}

TEST(ReExtraction, ChecksTheHeaderLine) {
    const std::string notOurs = gbk(u8"不是澄岳数据采集系统所生成的文件");
    struct Case { std::string list, message; };
    const Case cases[] = {
        {"2.htm\r\n", notOurs},
        {"2.htm\r\n" + kHeader + "\r\n", notOurs},
        {"", notOurs},
        {kHeader + "\r\n", kDone},
        {kHeader, kDone},
        {"x" + kHeader + "x\n2.htm\n", kDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        Collected tab;
        tab.write(kSources + "2~1.htm", Collected::page("T", "body"));
        tab.write(kImportListName, c.list);
        tab.ctx.settings.Edit9 = tab.path(kImportListName);

        Button22Click(tab.ctx);

        EXPECT_EQ(tab.host.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(files::exists(tab.path("2.htm")), c.list.find("2.htm") != std::string::npos && c.message == kDone);
        EXPECT_FALSE(tab.ctx.window.Panel3Visible.get());
    }
}

TEST(ReExtraction, StopBoxEndsTheArticlesButNotTheLoop) {
    struct Case { const char* name; bool tickedBefore; int tickAtPump; bool wantTwo, wantFour; };
    const Case cases[] = {
        {"left ticked by an earlier run", true, 0, true, true},
        {"ticked while the first article is shown", false, 1, false, false},
        {"ticked while the second article is shown", false, 2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReExtractionRun run;
        run.ctx.window.CheckBox2 = c.tickedBefore;
        run.watcher.tickStopAtPump = c.tickAtPump;

        Button22Click(run.ctx);

        EXPECT_EQ(files::exists(run.path("2.htm")), c.wantTwo);
        EXPECT_EQ(files::exists(run.path("4.htm")), c.wantFour);
        EXPECT_EQ(run.watcher.eventPumps, 3);  // the loop goes on to the end of the list
        EXPECT_EQ(run.watcher.messages, std::vector<std::string>{kDone});
    }
}

TEST(ReExtraction, AFileThatCannotBeReadOrWrittenEndsThePassNamingIt) {
    // Each case spoils the folder and gives the message it expects.
    struct Case { const char* name; std::function<std::string(ReExtractionRun&)> spoil; bool wantTwo; };
    const Case cases[] = {
        {"no template",
         [](ReExtractionRun& run) {
             files::remove(run.path("app/inifile/model.htm"));
             return gbk(u8"无法读取文件：") + run.path("app/inifile/model.htm");
         },
         false},
        {"a folder where a page would go",
         [](ReExtractionRun& run) {
             files::makeDirs(run.path("4.htm/full"));
             return gbk(u8"无法写入文件：") + run.path("4.htm");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReExtractionRun run;
        const std::string message = c.spoil(run);

        Button22Click(run.ctx);

        EXPECT_EQ(run.watcher.messages, std::vector<std::string>{message});
        EXPECT_EQ(files::isFile(run.path("2.htm")), c.wantTwo);  // pages before the failure stay written
        EXPECT_FALSE(run.ctx.window.Panel3Visible.get());
    }
}

// A list naming one file several times, in several spellings, changes it once per pass: none
// of the passes gives the same file when run on its own result.
TEST(Reprocess, EachListedFileIsHandledOncePerPass) {
    struct Case {
        const char* what;
        Handler pass;
        std::function<void(Collected&)> set;
        std::string page, want;
    };
    const Case cases[] = {
        {"replace / by //", Button15Click,
         [](Collected& t) {
             t.ctx.settings.Edit5 = "/";
             t.ctx.settings.Edit8 = "//";
         },
         "a/b", "a//b\r\n"},
        {"delete a block that a removal closes", Button27Click,
         [](Collected& t) {
             t.ctx.settings.Edit21 = "<b>";
             t.ctx.settings.Edit22 = "</b>";
         },
         "<<b>x</b>b>y</b>", "<b>y</b>\r\n"},
        {"a title cut over the title element", Button17Click,
         [](Collected& t) {
             t.ctx.settings.ComboBox3.items = {"<title>"};
             t.ctx.settings.ComboBox4.items = {"</h1>"};
         },
         "<html><title>A</title><h1>x</h1>", "<html><title>A</title><h1>x</title><h1>x</h1>\r\n"},
        {"re-extraction of the article page itself", Button22Click,
         [](Collected& t) { t.ctx.settings.CheckBox5 = false; },
         Collected::page("One", "own1"), Collected::article("One", "own1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Collected tab;
        files::makeDirs(tab.path("sub"));
        tab.write("1.htm", c.page);
        c.set(tab);
        tab.list({kHeader, tab.path("1.htm"), tab.path("1.htm"), tab.path("sub/../1.htm"), tab.path("./1.htm"), "1.htm",
                  "/elsewhere/1.htm"},
                 kImportListName);

        c.pass(tab.ctx);

        EXPECT_EQ(tab.read("1.htm"), c.want);
        EXPECT_EQ(tab.host.messages, std::vector<std::string>{kDone});
    }
}
