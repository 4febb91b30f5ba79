// The software and library updates against chengyue-server on loopback: each reply form,
// the download with its progress and resumption, the full replacement with real
// processes, and the library files brought up to date.
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "app/lifecycle.h"
#include "online/libraryupdate.h"
#include "online/softwareupdate.h"
#include "online/startuptasks.h"
#include "rules/libraryfile.h"

#include "loopback.h"
#include "onlinesetup.h"
#include "servedinstall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so that runProgram can hand this process's own environment to the program it
// starts through posix_spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The three notices the tests expect in host.messages, converted by bytes::gbk so they compare
// byte for byte with what the update code hands the host.
const std::string kNotice = bytes::gbk(u8"检测到有新版本，请下载升级使用，谢谢");
const std::string kForced = bytes::gbk(u8"检测到有新版本，请下载升级后才能使用，谢谢");
const std::string kNotWritable = bytes::gbk(u8"检测到有新版本，但由于本软件是保存在光盘等不可写，因此不能进行升级");

// Keeps only the permission bits (07777) of the mode, so a program installed by
// installFirstProgram reads back as 0751; a path that stat cannot read gives 0, the same as a file
// with no bits set.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

// The first stand-in build installed as the program.
void installFirstProgram(const OnlineInstall& in) {
    // Overwrites any program already there; the 0751 set next is the mode that
    // FullReplacementWithRealProcesses expects the replaced program to keep.
    fs::copy_file(std::string(CHENGYUE_BUILD_DIR) + "/update_standin_v1", in.program(),
                  fs::copy_options::overwrite_existing);
    ::chmod(in.program().c_str(), 0751);
}

// Runs a program to its end; its exit status, -1 when it did not end normally.
int runProgram(const std::string& path) {
    pid_t pid = 0;
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // The program is started directly, without a shell; when it cannot be started, -1 is returned
    // at once and nothing is waited for.
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that ends by a signal also gives -1, so it cannot be told apart from one that
    // failed to start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The stand-ins' log, once it holds `lines` lines or after 30 seconds.
std::vector<std::string> standInLog(const OnlineInstall& in, size_t lines) {
    std::vector<std::string> log;
    // Rereads the whole log every 50 ms, at most 600 times (600 × 50 ms = 30 s). A log that does
    // not exist yet reads as empty, so the loop keeps waiting. The result is whatever was read
    // last, which may hold fewer lines than asked for.
    for (int i = 0; i < 600 && log.size() < lines; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = bytes::splitLines(files::read(in.app() + "standin.log").value_or(""));
    }
    return log;
}

}  // namespace

// Each case sets the softpath in the server's reply. It then checks testupsoft's result, the panel
// and both timers it switches, the pages it opens, the messages it shows and the check time it
// writes.
TEST(OnlineUpdateServer, EachReplyForm) {
    const std::string notice = bytes::gbk(u8"提示"), forced = bytes::gbk(u8"强制");
    struct Case {
        const char* what;
        std::string softpath;
        int want;
        bool download;
        bool closes;
        std::vector<std::string> opened, messages;
    };
    // "{server}" in the expected texts stands for the running server's host and is replaced by
    // withServer before comparing.
    const std::string page = "http://{server}/news.htm";
    const Case cases[] = {
        {"nothing new", "", 2, false, false, {}, {}},
        {"a program file", "http://{server}/new.exe", 1, true, false, {}, {}},
        {"upper-case extension", "http://{server}/NEW.EXE", 1, true, false, {}, {}},
        {"an archive", "{server}/new.zip", 1, true, false, {}, {}},
        {"a blank after the extension", "http://{server}/new.exe ", 1, false, false, {}, {}},
        {"notice", notice + page, 1, false, false, {page}, {kNotice}},
        {"notice without a page", notice, 1, false, false, {}, {kNotice}},
        {"forced notice", forced + page, 1, false, true, {page}, {kForced}},
        {"a notice that names a program file", notice + "http://{server}/new.rar", 1, true, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Served s;
        // Only "nothing new" gets a page without the "!=!softpath!=!" markers; every other case
        // gets its softpath with version 2.0.
        s.reply(c.what == std::string("nothing new") ? "<html>nothing</html>"
                                                      : "!=!softpath!=!" + c.softpath + "!=!bookver!=!2.0");
        // Set to false first, so a true value afterwards can only have come from testupsoft.
        s.in->ctx.window.Panel4Visible = false;
        EXPECT_EQ(testupsoft(s.in->ctx), c.want);

        const auto withServer = [&](std::vector<std::string> texts) {
            for (auto& t : texts)
                if (auto at = t.find("{server}"); at != std::string::npos) t.replace(at, 8, s.host());
            return texts;
        };
        const AppContext& ctx = s.in->ctx;
        EXPECT_EQ(ctx.window.Panel4Visible.get(), c.download);
        EXPECT_EQ(ctx.window.Timer4.enabled.get(), c.download);
        EXPECT_EQ(ctx.window.Timer3.enabled.get(), c.closes);
        EXPECT_EQ(s.in->host.opened, withServer(c.opened));
        EXPECT_EQ(s.in->host.messages, c.messages);
        // An empty softpath occurs only in "nothing new", so every other case expects version
        // "2.0" to be offered.
        EXPECT_EQ(ctx.offeredVersion, c.softpath.empty() ? "" : "2.0");
        if (c.download) {
            // The whole case text is compared after replacement, so a notice prefix before the
            // address, as in the last case, is expected to remain part of ctx.softpath.
            EXPECT_EQ(ctx.softpath, withServer({c.softpath})[0]);  // a prefix stays
        }
        // Every case, "nothing new" included, must write a check time within 5 seconds of now.
        const auto written = parseCheckTime(s.uptime());
        ASSERT_TRUE(written) << s.uptime();
        EXPECT_LE(std::abs(std::difftime(*written, std::time(nullptr))), 5.0);
    }
}

TEST(OnlineUpdateServer, ProgramThatCannotBeReplacedDownloadsNothing) {
    Served s;
    s.offerDownload("new.exe", "2.0");
    OnlineInstall& in = *s.in;
    if (::geteuid() == 0) {
        // Permission bits do not bind the super-user: a folder that is not there stands in.
        in.ctx.folders.appFolder = in.dir.path() + "cdrom/";
        in.ctx.folders.programPath = in.ctx.folders.appFolder + "chengyue";
    } else {
        ::chmod(in.app().c_str(), 0555);
    }
    // The folder's mode is set back to 0755 on the next line, before any expectation runs, so the
    // temporary install can still be removed.
    EXPECT_EQ(testupsoft(in.ctx), 0);
    ::chmod(in.app().c_str(), 0755);
    EXPECT_EQ(in.host.messages, std::vector<std::string>{kNotWritable});
    EXPECT_FALSE(in.ctx.window.Panel4Visible);
    EXPECT_FALSE(in.ctx.window.Timer4.enabled);
    EXPECT_EQ(s.uptime(), "(none)");  // asked again at the next start
}

TEST(OnlineUpdateServer, DownloadShowsProgressAndWaitsForTheClose) {
    Served s;
    // 300 × 1024 bytes, which is why both labels are expected to show 300K.
    const std::string program = loopback::binaryBlob(300 * 1024);
    s.serveFile("new.exe", program, "2.0");
    s.offerDownload("new.exe", "2.0");
    OnlineInstall& in = *s.in;
    ASSERT_EQ(testupsoft(in.ctx), 1);
    // The whole transfer happens inside this one call; everything checked below is its result.
    Timer4Timer(in.ctx);

    const std::string copy = in.app() + "vodirivor";
    EXPECT_EQ(in.read("vodirivor"), program);
    // Only the execute bits for owner, group and others (0111) are compared.
    EXPECT_EQ(modeOf(copy) & 0111, 0111u);  // runnable, like the program
    EXPECT_EQ(in.ctx.updateCopyPath, copy);
    EXPECT_FALSE(in.ctx.window.Timer4.enabled);
    EXPECT_TRUE(in.ctx.window.Timer3.enabled);
    EXPECT_EQ(in.ctx.window.Label40.get(), bytes::gbk(u8"文件大小:300K"));
    EXPECT_EQ(in.ctx.window.Label41.get(), bytes::gbk(u8"已下载:300K  100%"));
    EXPECT_GT(in.host.eventPumps, 0);
    // The list is expected to hold five lines, with the program path first and the version fourth;
    // after FormClose its third line holds the copy's path.
    const auto list = bytes::splitLines(in.read("vkwebsjlist"));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], in.program());
    EXPECT_EQ(list[3], "2.0");

    // Timer3Timer only asks the host to close. FormClose then starts the copy with the app folder
    // as its argument (recorded as "copy|app"). The ini key still reading "(not saved)" shows the
    // settings were not written.
    Timer3Timer(in.ctx);
    EXPECT_EQ(in.host.closeRequests, 1);
    FormClose(in.ctx);  // the window's close: the update copy is started instead of saving
    EXPECT_EQ(in.host.started, std::vector<std::string>{copy + "|" + in.app()});
    EXPECT_EQ(bytes::splitLines(in.read("vkwebsjlist"))[2], copy);
    EXPECT_EQ(readinifile(in.iniFile(), "ZEVIREZ", "Edit1", "(not saved)"), "(not saved)");
}

TEST(OnlineUpdateServer, CutDownloadResumesForTheSameVersionOnly) {
    const std::string program = loopback::binaryBlob(200000);
    // On the first pass the list names version 2.0, so the kept piece is resumed. On the second it
    // names 1.9, so the piece is dropped and the whole file is fetched.
    for (const bool sameVersion : {true, false}) {
        SCOPED_TRACE(sameVersion);
        Served s;
        // What a cut transfer left: the first 100000 bytes, here marked so that a kept
        // beginning can be told from a fetched one. The maintainer signed the file the
        // download should end with.
        const std::string piece = "KEPT" + program.substr(4, 100000 - 4);
        s.serveUnsigned("new.exe", program);
        // When sameVersion holds, the signature covers the file with the marked beginning, so only
        // a resumed download matches it; otherwise it covers exactly the served file.
        s.serveSignatureOf("new.exe", sameVersion ? "KEPT" + program.substr(4) : program, "2.0");
        s.offerDownload("new.exe", "2.0");
        OnlineInstall& in = *s.in;
        files::writeWhole(in.app() + "vodirivor~1", piece);
        files::writeWhole(in.app() + "vkwebsjlist",
                          bytes::joinLines({in.program(), "x", "", sameVersion ? "2.0" : "1.9", "vidudedivuza"}));

        ASSERT_EQ(testupsoft(in.ctx), 1);
        Timer4Timer(in.ctx);
        EXPECT_EQ(in.read("vodirivor"), sameVersion ? "KEPT" + program.substr(4) : program);
        // For the 100000-byte piece the expected offset is 99999, one less than its length;
        // without resumption it is 0.
        EXPECT_EQ(in.ctx.http.transfer.resumeOffset, sameVersion ? 99999 : 0);
        // The partial file is expected to be gone after either pass.
        EXPECT_FALSE(files::exists(in.app() + "vodirivor~1"));
        EXPECT_TRUE(in.ctx.window.Timer3.enabled);
    }
}

TEST(OnlineUpdateServer, DownloadThatIsNotThereLeavesTheProgramRunning) {
    Served s;
    // With a signature present, the failure can only come from the program file itself not being
    // served.
    s.serveSignatureOf("missing.exe", "the program", "2.0");  // only the program itself is missing
    s.offerDownload("missing.exe", "2.0");
    ASSERT_EQ(testupsoft(s.in->ctx), 1);
    Timer4Timer(s.in->ctx);
    EXPECT_FALSE(s.in->ctx.window.Panel4Visible);
    EXPECT_FALSE(s.in->ctx.window.Timer3.enabled);
    EXPECT_EQ(s.in->ctx.updateCopyPath, "");
    // A failed download is expected to be silent: no message, no copy path, no panel and no close
    // timer.
    EXPECT_TRUE(s.in->host.messages.empty());
}

TEST(OnlineUpdateServer, FullReplacementWithRealProcesses) {
    Served s;
    OnlineInstall& in = *s.in;
    const std::string newProgram = loopback::readFile(std::string(CHENGYUE_BUILD_DIR) + "/update_standin_v2");
    ASSERT_FALSE(newProgram.empty());
    s.serveFile("chengyue.zip", newProgram, "2.0");  // signed with the key the stand-in trusts
    s.offerDownload("chengyue.zip", "2.0");
    installFirstProgram(in);

    // The first program runs and ends; the update copy and the restarted program follow by themselves.
    EXPECT_EQ(runProgram(in.program()), 0);
    // Eight lines are expected: five in a fixed order, then three whose order between processes is
    // not fixed.
    const std::vector<std::string> log = standInLog(in, 8);
    ASSERT_EQ(log.size(), 8u) << files::read(in.app() + "standin.log").value_or("");
    // The update copy's end and the restarted program's start may come in either order.
    const std::vector<std::string> firstFive(log.begin(), log.begin() + 5);
    EXPECT_EQ(firstFive, (std::vector<std::string>{"v1 started as chengyue", "start " + in.app() + "vodirivor", "v1 ended",
                                                "v2 started as vodirivor", "start " + in.program()}));
    std::vector<std::string> rest(log.begin() + 5, log.end());
    // Sorting makes the check independent of which process ends first, while the next line still
    // requires "v2 ended" to be last.
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"v2 ended", "v2 ended", "v2 started as chengyue"}));
    EXPECT_EQ(log.back(), "v2 ended");

    // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing both programs' bytes.
    EXPECT_TRUE(in.read("chengyue") == newProgram);
    EXPECT_EQ(modeOf(in.program()), 0751u);
    EXPECT_FALSE(files::exists(in.app() + "vodirivor"));  // removed by the restarted program
    EXPECT_FALSE(files::exists(in.app() + "vkwebsjlist"));
    EXPECT_TRUE(parseCheckTime(s.uptime()));
}

TEST(OnlineUpdateServer, TamperedReleaseIsNeverStartedWithRealProcesses) {
    Served s;
    OnlineInstall& in = *s.in;
    const std::string newProgram = loopback::readFile(std::string(CHENGYUE_BUILD_DIR) + "/update_standin_v2");
    ASSERT_FALSE(newProgram.empty());
    // The signature of the release, but the file was changed on its way.
    s.serveSignatureOf("chengyue.zip", newProgram, "2.0");
    // The served file is the signed release with a shell line appended, so it no longer matches
    // its signature.
    s.serveUnsigned("chengyue.zip", newProgram + "#!/bin/sh\n");
    s.offerDownload("chengyue.zip", "2.0");
    installFirstProgram(in);
    const std::string firstProgram = in.read("chengyue");

    EXPECT_EQ(runProgram(in.program()), 0);
    const std::vector<std::string> log = standInLog(in, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"v1 started as chengyue", "box " + bytes::gbk(u8"升级文件校验失败，已取消升级"),
                                          "v1 ended"}));
    // Waits, then reads again: still three lines means nothing was started late.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing follows
    EXPECT_EQ(standInLog(in, 3).size(), 3u);
    EXPECT_TRUE(in.read("chengyue") == firstProgram);
    EXPECT_FALSE(files::exists(in.app() + "vodirivor"));
}

// The local library has one rule, "old", at 2024.01.01. The server has "new" and "second" at
// 2024.03.01, and its list also names "missing", a file it does not have.
TEST(OnlineUpdateServer, LibraryFilesAreBroughtUpToDateAndLoaded) {
    Served s;
    OnlineInstall& in = *s.in;
    SiteRule a, b;
    a.webbz = "old";
    libraryfile::writeLibrary({a}, in.dir.path() + "old~1", in.app() + "inifile/gzpzfile");
    files::writeWhole(in.app() + "inifile/pzversion", "version\r\ngzpzfile 2024.01.01\r\n");
    a.webbz = "new";
    b.webbz = "second";
    libraryfile::writeLibrary({a, b}, s.data.str() + "new~1", s.data.str() + "updatepz/gzpzfile");
    loopback::writeFile(s.data.path() / "updatepz" / "pzversion", "version\r\ngzpzfile 2024.03.01\r\nmissing 1\r\n");
    writeinifile(in.iniFile(), "softup", "uptime", formatCheckTime(std::time(nullptr)));
    in.ctx.window.Edit41 = "me@example.com";

    inisoftpz(in.ctx);
    EXPECT_TRUE(in.host.messages.empty());
    EXPECT_EQ(in.ctx.library.count(), 2);
    EXPECT_EQ(in.ctx.library.at(0).webbz, "new");
    // The replaced library is kept beside the new one under the ~A name.
    EXPECT_EQ(libraryfile::readLibraryRules(in.app() + "inifile/gzpzfile~A").at(0).webbz, "old");
    // The file the server does not have is asked for again next time.
    EXPECT_EQ(in.read("inifile/pzversion"), "version\r\ngzpzfile 2024.03.01\r\n\r\n");
    EXPECT_FALSE(files::exists(in.app() + "inifile/missing"));
    EXPECT_FALSE(in.ctx.window.Panel4Visible);
    EXPECT_TRUE(in.ctx.window.Timer2.enabled);
}

TEST(OnlineUpdateServer, MissingVersionListIsQuiet) {
    Served s;  // the server has no version list: 404
    writeinifile(s.in->iniFile(), "softup", "uptime", formatCheckTime(std::time(nullptr)));
    updatepzfile(s.in->ctx);
    EXPECT_TRUE(s.in->host.messages.empty());
    // A 404 for the list must neither show a message nor create a local pzversion.
    EXPECT_FALSE(files::exists(s.in->app() + "inifile/pzversion"));
}

// With a download pending, inisoftpz shows the download and leaves Timer2 off. It writes no
// pzversion but still loads the single local rule.
TEST(OnlineUpdateServer, PendingDownloadSkipsTheLibraryUpdateButLoadsTheLibrary) {
    Served s;
    OnlineInstall& in = *s.in;
    SiteRule rule;
    rule.webbz = "local";
    libraryfile::writeLibrary({rule}, in.dir.path() + "pz~1", in.app() + "inifile/gzpzfile");
    loopback::writeFile(s.data.path() / "updatepz" / "pzversion", "version\r\ngzpzfile 2\r\n");
    s.offerDownload("new.exe", "2.0");

    inisoftpz(in.ctx);
    EXPECT_TRUE(in.ctx.window.Panel4Visible);
    EXPECT_TRUE(in.ctx.window.Timer4.enabled);
    EXPECT_FALSE(in.ctx.window.Timer2.enabled);
    EXPECT_FALSE(files::exists(in.app() + "inifile/pzversion"));
    EXPECT_EQ(in.ctx.library.count(), 1);
    EXPECT_EQ(in.ctx.library.at(0).webbz, "local");
}

TEST(OnlineUpdateServer, ShippedDemoLibraryIsOfferedAndLoads) {
    // The real server with the data folder from the source tree; loopbackOnly keeps name lookups
    // from leaving 127.0.0.1.
    loopback::ServerProcess server(std::string(CHENGYUE_SOURCE_DIR) + "/server/data");
    OnlineInstall in("127.0.0.1:" + std::to_string(server.port()));
    in.ctx.http.resolver = loopback::loopbackOnly;
    in.ctx.window.Edit41 = "me@example.com";
    writeinifile(in.iniFile(), "softup", "uptime", formatCheckTime(std::time(nullptr)));
    inisoftpz(in.ctx);
    EXPECT_TRUE(in.host.messages.empty());
    ASSERT_GE(in.ctx.library.count(), 1);
    // At least one rule must load, and the first must point at an address containing /demo/.
    EXPECT_NE(in.ctx.library.at(0).webadd.find("/demo/"), std::string::npos);
}
