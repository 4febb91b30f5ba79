// The software update without a server: the check's spacing and network policy, the
// progress labels, the failed download, and the update copy's replacement.
#include "online/softwareupdate.h"

#include "app/lifecycle.h"
#include "base/bytes.h"
#include "base/inifile.h"

#include "onlinesetup.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The GBK captions that every size and progress label starts with.
const std::string kSizeCaption = bytes::gbk(u8"文件大小:");
const std::string kProgressCaption = bytes::gbk(u8"已下载:");

// The permission bits of a file, or 0 when stat fails.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

}  // namespace

// Times round-trip through their stored text. Parsing accepts one-digit parts, outer spaces and a
// date alone, read as midnight. It rejects other separators, impossible dates such as 2023-02-29,
// hour 24 and trailing text.
TEST(SoftwareUpdate, CheckTimeIsReadBackAsWritten) {
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(parseCheckTime(formatCheckTime(now)), now);
    ASSERT_TRUE(parseCheckTime("2024-05-01 13:45:12"));
    EXPECT_EQ(formatCheckTime(*parseCheckTime("2024-05-01 13:45:12")), "2024-05-01 13:45:12");
    EXPECT_EQ(formatCheckTime(*parseCheckTime(" 2024-5-1 9:05 ")), "2024-05-01 09:05:00");
    EXPECT_EQ(formatCheckTime(*parseCheckTime("2024-02-29")), "2024-02-29 00:00:00");
    for (const char* unreadable : {"", "2024/05/01 13:45:12", "01-05-2024", "2023-02-29", "2024-13-01",
                                   "2024-05-01 24:00:00", "2024-05-01 13:45:12 x", "2024-05-01T13:45", "yesterday"}) {
        EXPECT_FALSE(parseCheckTime(unreadable)) << unreadable;
    }
}

// A day has 86400 s, so 0.4 day is 34560 s: a check exactly that old is not due, and one a second
// older is. A stored time less than 0.4 day ahead is not due either, but half a day ahead is. An
// empty or unreadable time is also due.
TEST(SoftwareUpdate, ChecksAtMostEveryPointFourDay) {
    const std::time_t now = std::time(nullptr);
    struct Case { std::string stored; bool due; };
    const Case cases[] = {
        {formatCheckTime(now - 25920), false},   // 0.3 day ago
        {formatCheckTime(now - 34560), false},   // exactly 0.4 day
        {formatCheckTime(now - 34561), true},
        {formatCheckTime(now + 25920), false},   // in the future, but near
        {formatCheckTime(now + 43200), true},    // half a day in the future
        {"", true},
        {"2024/05/01 13:45:12", true},           // another date format
    };
    for (const auto& c : cases) EXPECT_EQ(checkIsDue(c.stored, now), c.due) << c.stored;
}

// Halves go to the even neighbour. 1536/1024 = 1.5 gives 2, and 2560/1024 = 2.5 also gives 2.
// 100/8 = 12.5 gives 12, and 300/8 = 37.5 gives 38. A divisor of 0 gives 0.
TEST(SoftwareUpdate, LabelsRoundHalfToEven) {
    struct Case { std::int64_t n, d, want; };
    const Case rounding[] = {{512, 1024, 0}, {1536, 1024, 2}, {2560, 1024, 2}, {2561, 1024, 3},
                             {1023, 1024, 1}, {100, 8, 12}, {300, 8, 38}, {0, 5, 0}, {7, 0, 0}};
    for (const auto& c : rounding) EXPECT_EQ(roundHalfEven(c.n, c.d), c.want) << c.n << "/" << c.d;

    EXPECT_EQ(sizeLabel(2560), kSizeCaption + "2K");
    EXPECT_EQ(progressLabel(1536, 4096), kProgressCaption + "2K  38%");  // 37.5 goes up to the even 38
    EXPECT_EQ(progressLabel(512, 4096), kProgressCaption + "0K  12%");   // 0.5 and 12.5 go down
}

// A begin event sets the size label. A progress event sets the percentage label and pumps host
// events once per call.
TEST(SoftwareUpdate, TransferEventsFillTheUpgradePanel) {
    OnlineInstall in;
    TransferState& t = in.ctx.http.transfer;
    t = {};
    transferBegins(in.ctx, -1);  // no size announced yet: nothing to show but zero
    EXPECT_EQ(in.ctx.window.Label40.get(), kSizeCaption + "0K");
    transferProgresses(in.ctx, 100);
    EXPECT_EQ(in.ctx.window.Label41.get(), "");  // no total, no percentage
    EXPECT_EQ(in.host.eventPumps, 1);

    transferBegins(in.ctx, 10240);
    transferBegins(in.ctx, 0);  // a later start without a size keeps the total
    EXPECT_EQ(t.bytesExpected, 10240);
    EXPECT_EQ(in.ctx.window.Label40.get(), kSizeCaption + "10K");
    // Received bytes count from the resume offset: 2048 + 3072 = 5120 shows as 5K and 5120/10240 =
    // 50%, while bytesReceived keeps only 3072.
    t.resumeOffset = 2048;
    transferProgresses(in.ctx, 3072);
    EXPECT_EQ(t.bytesReceived, 3072);
    EXPECT_EQ(in.ctx.window.Label41.get(), kProgressCaption + "5K  50%");
    EXPECT_EQ(in.host.eventPumps, 2);

    // The shared client calls them.
    in.ctx.http.onTransferBegin(20480);
    EXPECT_EQ(in.ctx.window.Label40.get(), kSizeCaption + "20K");
}

// When the host name does not resolve, testupsoft returns 1, shows the network notice both in a
// message and in the Panel1 caption, and arms Timer3, which closes the window. With a notestline
// file in the program folder it returns 2, shows a different message and hides the panel instead.
// In both cases no check time is stored.
TEST(SoftwareUpdate, HostNotFoundClosesTheWindowUnlessNotestline) {
    for (const bool marker : {false, true}) {
        SCOPED_TRACE(marker);
        OnlineInstall in("no-such-host.invalid");
        // The resolver is replaced, so no real lookup happens.
        in.ctx.http.resolver = [](const std::string&) { return EAI_NONAME; };
        if (marker) files::writeWhole(in.app() + "notestline", "");
        in.ctx.window.Panel4Visible = true;

        EXPECT_EQ(testupsoft(in.ctx), marker ? 2 : 1);
        ASSERT_EQ(in.host.messages.size(), 1u);
        if (marker) {
            EXPECT_EQ(in.host.messages[0], bytes::gbk(u8"软件升级失败！"));
            EXPECT_FALSE(in.ctx.window.Panel4Visible);
            EXPECT_FALSE(in.ctx.window.Timer3.enabled);
            EXPECT_EQ(in.ctx.window.Panel1Caption.get(), "");
        } else {
            const std::string notice = bytes::gbk(u8"检测新版本失败，可能是网络不通，请关闭软件，稍候再登录");
            EXPECT_EQ(in.host.messages[0], notice);
            EXPECT_EQ(in.ctx.window.Panel1Caption.get(), notice);
            EXPECT_TRUE(in.ctx.window.Timer3.enabled);
        }
        EXPECT_EQ(readinifile(in.iniFile(), "softup", "uptime", "none"), "none");
    }
}

// Within 0.4 day of the last check, and when the program runs as the vodirivor copy, testupsoft
// returns 2 without a single lookup.
TEST(SoftwareUpdate, NoRequestWithinTheSpacingOrFromTheUpdateCopy) {
    {
        OnlineInstall in;
        int lookups = 0;
        in.ctx.http.resolver = [&](const std::string&) { return ++lookups, EAI_NONAME; };
        writeinifile(in.iniFile(), "softup", "uptime", formatCheckTime(std::time(nullptr) - 25920));
        in.ctx.window.Panel4Visible = true;
        EXPECT_EQ(testupsoft(in.ctx), 2);
        EXPECT_EQ(lookups, 0);
        EXPECT_FALSE(in.ctx.window.Panel4Visible);
        EXPECT_TRUE(in.host.messages.empty());
    }
    {
        OnlineInstall in;
        int lookups = 0;
        in.ctx.http.resolver = [&](const std::string&) { return ++lookups, EAI_NONAME; };
        in.ctx.folders.programPath = in.app() + "vodirivor";
        EXPECT_EQ(testupsoft(in.ctx), 2);
        EXPECT_EQ(lookups, 0);
    }
}

// A refused connection, unlike a failed lookup, hides the panel with no message and no close
// timer.
TEST(SoftwareUpdate, OtherRequestFailuresGoOnQuietly) {
    OnlineInstall in;  // nothing listens on port 1
    in.ctx.window.Panel4Visible = true;
    EXPECT_EQ(testupsoft(in.ctx), 2);
    EXPECT_FALSE(in.ctx.window.Panel4Visible);
    EXPECT_TRUE(in.host.messages.empty());
    EXPECT_FALSE(in.ctx.window.Timer3.enabled);
    EXPECT_EQ(readinifile(in.iniFile(), "softup", "uptime", "none"), "none");  // asked again next time
}

// A failed download disarms Timer4, hides the panel, leaves Timer3 off and no update copy path,
// and deletes the earlier download.
TEST(SoftwareUpdate, FailedDownloadHidesThePanelAndKeepsRunning) {
    OnlineInstall in;
    in.ctx.softpath = "127.0.0.1:1/chengyue.exe";
    files::writeWhole(updateProgramFile(in.ctx.folders), "stale download");
    in.ctx.window.Timer4.enabled = true;
    in.ctx.window.Panel4Visible = true;
    Timer4Timer(in.ctx);
    EXPECT_FALSE(in.ctx.window.Timer4.enabled);
    EXPECT_FALSE(in.ctx.window.Panel4Visible);
    EXPECT_FALSE(in.ctx.window.Timer3.enabled);
    EXPECT_EQ(in.ctx.updateCopyPath, "");
    EXPECT_FALSE(files::exists(updateProgramFile(in.ctx.folders)));
}

// Timer3 disarms itself when it asks the host to close, so it raises only one close.
TEST(SoftwareUpdate, Timer3ClosesTheWindowOnce) {
    OnlineInstall in;
    in.ctx.window.Timer3.enabled = true;
    Timer3Timer(in.ctx);
    EXPECT_FALSE(in.ctx.window.Timer3.enabled);
    EXPECT_EQ(in.host.closeRequests, 1);
}

// The target gets exactly the new contents, with no tail left from the longer old file, and keeps
// its own 0755 rather than the source's 0700.
TEST(SoftwareUpdate, ProgramIsReplacedWholeKeepingItsPermissions) {
    ScratchFolder dir;
    const std::string source = dir.path() + "vodirivor", target = dir.path() + "chengyue";
    files::writeWhole(source, "new program", 0700);
    files::writeWhole(target, "old program, longer than the new one", 0755);
    EXPECT_TRUE(replaceProgramFile(source, target));
    EXPECT_EQ(files::read(target).value_or(""), "new program");
    EXPECT_EQ(modeOf(target), 0755u);

    // A target that does not exist yet takes the source's permissions.
    EXPECT_TRUE(replaceProgramFile(source, dir.path() + "fresh"));
    EXPECT_EQ(modeOf(dir.path() + "fresh"), 0700u);

    // A missing source or a missing target folder fails without creating the folder or touching
    // the earlier target.
    EXPECT_FALSE(replaceProgramFile(dir.path() + "missing", target));
    EXPECT_FALSE(replaceProgramFile(source, dir.path() + "no-folder/chengyue"));
    EXPECT_FALSE(files::exists(dir.path() + "no-folder"));
    EXPECT_EQ(files::read(target).value_or(""), "new program");
}

// Replacement needs a writable program file and a writable program folder; a folder that does not
// exist fails too.
TEST(SoftwareUpdate, ProgramCanBeReplacedOnlyWhereThisUserMayWrite) {
    OnlineInstall in;
    EXPECT_TRUE(programCanBeReplaced(in.ctx.folders));
    AppFolders elsewhere = in.ctx.folders;
    elsewhere.appFolder = in.dir.path() + "gone/";
    elsewhere.programPath = elsewhere.appFolder + "chengyue";
    EXPECT_FALSE(programCanBeReplaced(elsewhere));
    // The super-user is not held back by permission bits, so the chmod checks below could not
    // fail.
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the super-user";
    ::chmod(in.program().c_str(), 0555);
    EXPECT_FALSE(programCanBeReplaced(in.ctx.folders));
    ::chmod(in.program().c_str(), 0755);
    ::chmod(in.app().c_str(), 0555);
    EXPECT_FALSE(programCanBeReplaced(in.ctx.folders));
    ::chmod(in.app().c_str(), 0755);
}

// The update copy reads the hand-off list and copies itself over the program, keeping the
// program's 0750. It then deletes the list, starts the program with the program folder, and asks
// to close, all without pausing.
TEST(SoftwareUpdate, UpdateCopyReplacesStartsAndEnds) {
    OnlineInstall in;
    const std::string copy = in.app() + "vodirivor";
    files::writeWhole(copy, "#!/bin/sh\n# new\n", 0755);
    files::writeWhole(in.program(), "#!/bin/sh\n# old\n", 0750);
    in.ctx.folders = makeFolders(copy);
    files::writeWhole(in.ctx.folders.handoffFile,
                      bytes::joinLines({in.program(), "vodirivor", copy, "1.6", "vidudedivuza"}));
    int pauses = 0;
    runUpdateCopy(in.ctx, [&] { ++pauses; });
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(in.read("chengyue"), "#!/bin/sh\n# new\n");
    EXPECT_EQ(modeOf(in.program()), 0750u);
    EXPECT_FALSE(files::exists(in.ctx.folders.handoffFile));
    EXPECT_EQ(in.host.started, std::vector<std::string>{in.program() + "|" + in.app()});
    EXPECT_EQ(in.host.closeRequests, 1);

    // Through the timer, which stops itself first.
    in.host.started.clear();
    in.ctx.window.Timer5.enabled = true;
    Timer5Timer(in.ctx);  // no hand-off list any more
    EXPECT_FALSE(in.ctx.window.Timer5.enabled);
    EXPECT_TRUE(in.host.started.empty());
    EXPECT_EQ(in.host.closeRequests, 2);
}

// Without a list, or with an empty one, the copy closes at once. When the target cannot be written
// it pauses 10 times and then gives up. It starts nothing and removes the list in each case.
TEST(SoftwareUpdate, UpdateCopyEndsAtOnceWhenItCannotReplace) {
    struct Case { const char* what; std::string list; int pauses; };
    OnlineInstall in;
    const std::string copy = in.app() + "vodirivor";
    files::writeWhole(copy, "new", 0755);
    in.ctx.folders = makeFolders(copy);
    const Case cases[] = {
        {"no list", "", 0},
        {"empty list", "\r\n", 0},
        {"target cannot be written", bytes::joinLines({in.app() + "gone/chengyue", "vodirivor"}), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        in.host.started.clear();
        in.host.closeRequests = 0;
        // The no-list case comes first, before any list has been written; runUpdateCopy removes
        // each list after use.
        if (!c.list.empty()) files::writeWhole(in.ctx.folders.handoffFile, c.list);
        int pauses = 0;
        runUpdateCopy(in.ctx, [&] { ++pauses; });
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_TRUE(in.host.started.empty());
        EXPECT_EQ(in.host.closeRequests, 1);
        EXPECT_FALSE(files::exists(in.ctx.folders.handoffFile));
    }
}

// FormCreate connects the client's begin event to the size label by itself: 4096 bytes show as 4K.
TEST(SoftwareUpdate, CreationConnectsTheUpgradePanel) {
    OnlineInstall in;
    AppContext ctx;
    ctx.host = &in.host;
    ASSERT_TRUE(FormCreate(ctx, in.program(), "x"));
    ctx.http.onTransferBegin(4096);
    EXPECT_EQ(ctx.window.Label40.get(), kSizeCaption + "4K");
}
