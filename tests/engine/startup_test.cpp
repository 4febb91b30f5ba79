// Start-up services and the window's creation, first showing and close.
#include "app/lifecycle.h"
#include "app/startup.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "online/servicepaths.h"
#include "online/softwareupdate.h"
#include "state/appcontext.h"

#include "fakebrowser.h"
#include "fakehost.h"
#include "scopedenv.h"
#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// A program installed in a scratch folder, with its settings, data and temporary folders there too.
struct Installation {
    // Declared first because the members below build their values from dir.path(), and members are
    // initialized in declaration order; moved lower, they would read a folder not yet made.
    ScratchFolder dir;
    // Settings, data and temporary files go into the scratch folder; iniFile() and the checks for
    // tmp/vuvivove/ and config/vaveva/ rely on these three values.
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() + "config").c_str()};
    ScopedEnv data{"XDG_DATA_HOME", (dir.path() + "data").c_str()};
    ScopedEnv tmp{"TMPDIR", (dir.path() + "tmp").c_str()};
    // Every service address the creation tests expect, such as the banner page and noticeBase, is
    // built on this host.
    ScopedEnv server{"CHENGYUE_SERVER", "127.0.0.1:9"};
    FakeHost host;
    FakeBrowser banner, harvest, collection;
    AppContext ctx;

    Installation() {
        // Only the program's folder is made here; tests place files in it before calling
        // FormCreate.
        files::makeDirs(app());
        ctx.host = &host;
        // The checks rely on this mapping of the named fakes to the numbered slots: banner
        // receives the service banner page at creation, while harvest and collection receive
        // about:blank at show.
        ctx.WebBrowser1 = &harvest;
        ctx.WebBrowser2 = &collection;
        ctx.WebBrowser3 = &banner;
    }
    std::string app() const { return dir.path() + "app/"; }
    // Matches the path makeFolders derives from XDG_CONFIG_HOME, <config>/vaveva/vkwebdatapz.ini,
    // so tests can write settings before creation and read them back after close.
    std::string iniFile() const { return dir.path() + "config/vaveva/vkwebdatapz.ini"; }
};

}  // namespace

TEST(Startup, InstanceKeyIsTheTrimmedLowerCasedTailOfTheCommandLine) {
    // s63 fits the 63-byte limit exactly and is only lowered; s64 is one byte over, so the cut
    // drops its head 'B'.
    const std::string s63(63, 'A'), s64 = "B" + std::string(63, 'a');
    struct Case { std::string line, want; };
    // The fourth case fixes the order of steps: "x " plus 62 'y' is 64 bytes, the cut keeps the
    // last 63 (a blank and 62 'y'), and the trim afterwards removes the blank. The first case
    // shows a leading tab and blank and a closing CR LF all trimmed.
    const Case cases[] = {
        {" \t\"/Opt/CY/chengyue\" -X\r\n", "\"/opt/cy/chengyue\" -x"},
        {s63, std::string(63, 'a')},
        {s64, std::string(63, 'a')},
        {"x " + std::string(62, 'y'), std::string(62, 'y')},  // the cut leaves a blank in front
        {"   ", ""},
        {"\x81\x41", "\x81\x61"},  // A-Z folded byte by byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(instanceKey(c.line), c.want);
    }
}

TEST(Startup, WindowClassName) {
    // Unlike instanceKey, the 0x41 after 0x81 stays as it is here, while the ASCII path is still
    // lowered and the leading blank trimmed.
    EXPECT_EQ(windowClassName(" \"/Opt/CY/chengyue\" \x81\x41", "/Opt/CY/chengyue"), "\"/opt/cy/chengyue\" \x81\x41");
    EXPECT_EQ(windowClassName("B" + std::string(63, 'c'), "/a/chengyue"), std::string(63, 'c'));
    // A program named exactly vodirivor gets that bare name as its class; the next line shows the
    // match heeds case, because VODIRIVOR falls back to the lowered command line.
    EXPECT_EQ(windowClassName("\"/a/vodirivor\"", "/a/vodirivor"), "vodirivor");
    EXPECT_EQ(windowClassName("\"/a/VODIRIVOR\"", "/a/VODIRIVOR"), "\"/a/vodirivor\"");
}

TEST(Startup, CommandLineQuotesTheProgramPath) {
    char prog[] = "chengyue", a[] = "a", b[] = "b c";
    char* argv[] = {prog, a, b};
    // The argument "b c" comes out without quotes, so this line reads the same as one for the two
    // arguments b and c; only the program path is quoted.
    const std::string line = commandLineOf(3, argv);
    EXPECT_EQ(line, "\"" + runningProgramPath(prog) + "\" a b c");
    // prog is a bare name, yet the quoted path starts with a slash, so runningProgramPath yields
    // an absolute path.
    EXPECT_EQ(line.substr(0, 2), "\"/");
}

TEST(Startup, ReplyFields) {
    struct Case { const char* tag; const char* reply; const char* want; };
    // The field runs from the end of the tag's first occurrence up to the next "!=!" or the end of
    // the reply. The tag is matched in exact case, and an empty tag, an empty reply or nothing
    // after the tag gives "".
    const Case cases[] = {
        {"!=!softpath!=!", "x!=!softpath!=!http://h/f!=!bookver!=!1.6", "http://h/f"},
        {"!=!bookver!=!", "x!=!softpath!=!http://h/f!=!bookver!=!1.6", "1.6"},
        {"!=!softpath!=!", "!=!softpath!=!a!=!softpath!=!b!=!", "a"},
        {"!=!softpath!=!", "!=!SOFTPATH!=!a", ""},
        {"!=!softpath!=!", "", ""},
        {"!=!softpath!=!", "!=!softpath!=!", ""},
        {"", "a!=!b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(getreplyfield(c.tag, c.reply), c.want);
    }
}

TEST(Startup, OperatingSystemDescription) {
    struct Case { OsVersionRecord r; const char* want; };
    // A leading blank in the service pack text decides between the 95 and 98 variants (" C"
    // against "C"). No blank comes between a service pack and "(Build", so without one the blank
    // there is the one after the edition. The build 0x06011DB1 prints as 7601, its low 16 bits
    // 0x1DB1.
    const Case cases[] = {
        {{true, 0, 3, 10, 0, "", 0, 0, ""}, "Microsoft Win32s"},
        {{true, 1, 4, 0, 950, " C", 0, 0, ""}, "Microsoft Windows 95 OSR2"},
        {{true, 1, 4, 0, 950, "C", 0, 0, ""}, "Microsoft Windows 95"},
        {{true, 1, 4, 10, 1998, " A", 0, 0, ""}, "Microsoft Windows 98 SE"},
        {{true, 1, 4, 10, 1998, "", 0, 0, ""}, "Microsoft Windows 98"},
        {{true, 1, 4, 90, 3000, "", 0, 0, ""}, "Microsoft Windows Me"},
        {{true, 1, 5, 0, 0, "", 0, 0, ""}, "Unknown Windows Version"},
        {{true, 3, 5, 1, 0, "", 1, 0, ""}, "Unknown Windows Version"},
        {{true, 2, 5, 1, 2600, "Service Pack 3", 1, 0, ""}, "Microsoft Windows XP Professional Service Pack 3(Build 2600)"},
        {{true, 2, 5, 1, 2600, "", 1, 0x200, ""}, "Microsoft Windows XP Personal (Build 2600)"},
        {{true, 2, 5, 0, 2195, "", 3, 0x82, ""}, "Microsoft Windows 2000 DataCenter Server (Build 2195)"},
        {{true, 2, 5, 2, 3790, "", 3, 0x2, ""}, "Microsoft Windows 2003 Advanced Server (Build 3790)"},
        {{true, 2, 6, 0, 6000, "", 3, 0, ""}, "Microsoft Windows Vista Server (Build 6000)"},
        {{true, 2, 6, 1, 0x06011DB1, "Service Pack 1", 2, 0, ""}, "Microsoft Win7 Service Pack 1(Build 7601)"},
        {{true, 2, 6, 2, 9200, "", 1, 0, ""}, "Unknown Windows Version Professional (Build 9200)"},
        {{false, 2, 4, 0, 1381, "Service Pack 6", 0, 0, " winnt "}, "Microsoft Windows NT Workstation Version 4.0 Service Pack 6(Build 1381)"},
        {{false, 2, 3, 51, 1057, "", 1, 0, "SERVERNT"}, "Microsoft Windows NT Server Version 3.51 (Build 1057)"},
        {{false, 2, 5, 0, 2195, "", 1, 0, "LANMANNT"}, "Microsoft Windows 2000 (Build 2195)"},
    };
    for (const auto& c : cases) EXPECT_EQ(getosversion(c.r), c.want);
    // The text for the running system depends on the machine, so only its being non-empty is
    // checked.
    EXPECT_FALSE(describeRunningSystem().empty());
}

TEST(Startup, HandOffListFile) {
    ScratchFolder dir;
    AppContext ctx;
    ctx.folders.programPath = dir.path() + "chengyue";
    ctx.folders.windowClassName = "\"/a/chengyue\"";
    ctx.folders.handoffFile = dir.path() + "vkwebsjlist";
    ctx.updateCopyPath = dir.path() + "vodirivor";
    ctx.offeredVersion = "1.6";
    // The old content is longer than what addsjfile writes, so the exact match below proves the
    // file is replaced whole with no tail of old bytes left.
    files::writeWhole(ctx.folders.handoffFile, "old content that is longer than the new one ...........");
    addsjfile(ctx);
    // Five CRLF-ended lines in this order: program path, window class name, update copy path,
    // offered version and a fixed closing word.
    EXPECT_EQ(files::read(ctx.folders.handoffFile).value_or(""),
              dir.path() + "chengyue\r\n\"/a/chengyue\"\r\n" + dir.path() + "vodirivor\r\n1.6\r\nvidudedivuza\r\n");

    // A regular file standing where the folder should be makes the hand-off list unwritable, which
    // addsjfile reports by throwing std::runtime_error.
    files::writeWhole(dir.path() + "plain", "x");
    ctx.folders.handoffFile = dir.path() + "plain/vkwebsjlist";
    EXPECT_THROW(addsjfile(ctx), std::runtime_error);
}

TEST(Startup, FoldersFollowTheEnvironment) {
    ScratchFolder dir;
    ScopedEnv data("XDG_DATA_HOME", (dir.path() + "data").c_str());  // /opt/cy/ is no folder to write to
    {
        // This value has a trailing slash and TMPDIR has none, yet both end up joined by a single
        // slash: cfg/vaveva/ and t/vuvivove/.
        ScopedEnv config("XDG_CONFIG_HOME", (dir.path() + "cfg/").c_str());
        ScopedEnv tmp("TMPDIR", (dir.path() + "t").c_str());
        const AppFolders f = makeFolders("/opt/cy/chengyue");
        EXPECT_EQ(f.programPath, "/opt/cy/chengyue");
        EXPECT_EQ(f.appFolder, "/opt/cy/");
        EXPECT_EQ(f.settingsFolder, dir.path() + "cfg/vaveva/");
        EXPECT_EQ(f.iniFile, dir.path() + "cfg/vaveva/vkwebdatapz.ini");
        EXPECT_EQ(f.tempFolder, dir.path() + "t/vuvivove/");
        // The hand-off list sits beside the program, not in the settings folder.
        EXPECT_EQ(f.handoffFile, "/opt/cy/vkwebsjlist");
        // makeFolders creates the settings and temporary folders itself.
        EXPECT_TRUE(files::isDir(f.settingsFolder));
        EXPECT_TRUE(files::isDir(f.tempFolder));
    }
    // With XDG_CONFIG_HOME and TMPDIR unset, settings fall back to $HOME/.config and the temporary
    // folder to /tmp; because makeFolders creates its folders, this call touches the system's
    // /tmp.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", (dir.path() + "Home").c_str());
    ScopedEnv tmp("TMPDIR", nullptr);
    const AppFolders f = makeFolders("/opt/cy/chengyue");
    EXPECT_EQ(f.settingsFolder, dir.path() + "Home/.config/vaveva/");
    EXPECT_EQ(f.tempFolder, "/tmp/vuvivove/");
}

TEST(Startup, ServiceHost) {
    ScratchFolder dir;
    const std::string ini = dir.path() + "main.ini";
    {
        ScopedEnv server("CHENGYUE_SERVER", nullptr);
        EXPECT_EQ(serviceUrl(ini, kBannerPath), "http://127.0.0.1:8765/dudadavod/btweb/btweb.asp");
        writeinifile(ini, "SOFTPZ", "server", "http://127.0.0.1:81/");
        // serviceHost keeps only the host and port of the ini entry, dropping the scheme and the
        // trailing slash.
        EXPECT_EQ(serviceHost(ini), "127.0.0.1:81");
    }
    ScopedEnv server("CHENGYUE_SERVER", "127.0.0.1:82");
    // The variable wins over the ini entry, which still names port 81; kPzVersionPath ends in
    // "?user=", so the caller appends the user name directly.
    EXPECT_EQ(serviceUrl(ini, kPzVersionPath) + "a@b", "http://127.0.0.1:82/dudadavod/updatepz/pzversion.asp?user=a@b");
}

TEST(Startup, CreationLoadsTheSettingsAndRemovesALeftOverUpdateCopy) {
    Installation in;
    files::writeWhole(in.app() + "vkedit", "");
    // A leftover copy that creation is expected to delete; see the check after FormCreate.
    files::writeWhole(in.app() + "vodirivor", "old copy");
    files::writeWhole(in.iniFile(), "[ZEVIREZ]\nsavepath=/out/\nEdit1=http://a/\n[SOFTPZ]\nUSERNAME=a@b.c\n");
    int asked = 0;
    // ++asked < 1 is already false on the first question, so the copy reads as stopped: creation
    // asks once (asked becomes 1) and sleeps not at all before deleting the file.
    in.ctx.updateCopyRunning = [&] { return ++asked < 1; };
    // FormCreate clears this; in the close test, FormClose starts the copy named by a non-empty
    // path.
    in.ctx.updateCopyPath = "stale";
    const std::string program = in.app() + "chengyue";

    EXPECT_TRUE(FormCreate(in.ctx, program, "\"" + program + "\""));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(files::exists(in.app() + "vodirivor"));
    EXPECT_EQ(in.ctx.updateCopyPath, "");
    EXPECT_FALSE(in.ctx.isUpdateCopy);
    EXPECT_EQ(in.ctx.folders.appFolder, in.app());
    EXPECT_EQ(in.ctx.folders.iniFile, in.iniFile());
    // The class name is the whole quoted command line, lowered, because the program is not named
    // vodirivor.
    EXPECT_EQ(in.ctx.folders.windowClassName, "\"" + bytes::lowerAscii(program) + "\"");
    EXPECT_TRUE(files::isDir(in.dir.path() + "tmp/vuvivove/"));
    // ZEVIREZ savepath fills settings.Edit3, ZEVIREZ Edit1 fills Edit1, and SOFTPZ USERNAME fills
    // the window's Edit41. With these settings Panel5 stays hidden and Button28 shows, the reverse
    // of a first start without an ini file.
    EXPECT_EQ(in.ctx.settings.Edit3.get(), "/out/");
    EXPECT_EQ(in.ctx.settings.Edit1.get(), "http://a/");
    EXPECT_TRUE(in.ctx.window.Button28Visible);
    EXPECT_EQ(in.ctx.window.Edit41.get(), "a@b.c");
    EXPECT_FALSE(in.ctx.window.Panel5Visible);
    EXPECT_FALSE(in.ctx.window.Timer5.enabled);
    // Both addresses use the host from CHENGYUE_SERVER set in Installation, not the ini file or
    // the default.
    EXPECT_EQ(in.banner.navigations, std::vector<std::string>{"http://127.0.0.1:9/dudadavod/btweb/btweb.asp"});
    EXPECT_EQ(in.ctx.noticeBase, "http://127.0.0.1:9/setmainweb/");
    EXPECT_FALSE(in.ctx.osDescription.empty());
    // Creation also writes a record file in the settings folder: a bracketed section name with
    // backslashes, then CRLF-ended lines holding the version, the app folder and the program path.
    const std::string record = in.dir.path() + "config/vaveva/zorezadudi.ini";
    EXPECT_EQ(files::read(record).value_or(""), "[Software\\vaveva\\zorezadudi]\r\nvkversion=1.5.3\r\nvksoftpath=" +
                                                   in.app() + "\r\nzorezadudi=" + program + "\r\n");
    EXPECT_TRUE(in.host.messages.empty());
}

TEST(Startup, FirstStartWithoutSettingsShowsTheEmailPrompt) {
    Installation in;
    const std::string program = in.app() + "chengyue";
    // No ini file exists, so defaults apply and the save path becomes the program's folder.
    EXPECT_TRUE(FormCreate(in.ctx, program, program));
    EXPECT_EQ(in.ctx.settings.Edit3.get(), in.app());
    EXPECT_TRUE(in.ctx.window.Panel5Visible);
    EXPECT_FALSE(in.ctx.window.Button28Visible);
    EXPECT_TRUE(in.ctx.settings.CheckBox8);  // every flag but the first reads as on
    EXPECT_FALSE(in.ctx.settings.CheckBox1);

    FormShow(in.ctx);  // the prompt's confirmation starts the online tasks instead
    EXPECT_TRUE(in.harvest.navigations.empty());
    // Once the panel is hidden, as after answering the prompt, the next FormShow sends harvest and
    // collection to about:blank.
    in.ctx.window.Panel5Visible = false;
    FormShow(in.ctx);
    EXPECT_EQ(in.harvest.navigations, std::vector<std::string>{"about:blank"});
    EXPECT_EQ(in.collection.navigations, std::vector<std::string>{"about:blank"});
}

TEST(Startup, UpdateCopyStopsCreationAndNeverSaves) {
    Installation in;
    files::writeWhole(in.iniFile(), "[ZEVIREZ]\nsavepath=/out/\n");
    const std::string program = in.app() + "vodirivor";
    // A program named vodirivor counts as the update copy: FormCreate returns false and leaves the
    // settings unread, so Edit3 stays "" even though the ini file names /out/.
    EXPECT_FALSE(FormCreate(in.ctx, program, "\"" + program + "\""));
    EXPECT_TRUE(in.ctx.isUpdateCopy);
    EXPECT_TRUE(in.ctx.window.Timer5.enabled);
    EXPECT_TRUE(in.ctx.window.Panel4Visible);
    EXPECT_EQ(in.ctx.folders.windowClassName, "vodirivor");
    EXPECT_EQ(in.ctx.settings.Edit3.get(), "");
    EXPECT_TRUE(in.banner.navigations.empty());
    EXPECT_FALSE(files::exists(in.dir.path() + "config/vaveva/zorezadudi.ini"));

    // Closing the copy writes nothing, so the ini file keeps its exact bytes.
    FormClose(in.ctx);
    EXPECT_EQ(files::read(in.iniFile()).value_or(""), "[ZEVIREZ]\nsavepath=/out/\n");
}

TEST(Startup, CloseSavesTheSettingsOrStartsTheWaitingUpdate) {
    {
        Installation in;
        ASSERT_TRUE(FormCreate(in.ctx, in.app() + "chengyue", "x"));
        // Changed after creation, so the value read back proves that FormClose saved it.
        in.ctx.settings.Edit1 = "http://saved/";
        FormClose(in.ctx);
        EXPECT_EQ(readinifile(in.iniFile(), "ZEVIREZ", "Edit1", ""), "http://saved/");
        EXPECT_TRUE(in.host.opened.empty());
    }
    {
        Installation in;
        ASSERT_TRUE(FormCreate(in.ctx, in.app() + "chengyue", "x"));
        // With a waiting copy on disk, FormClose writes the five-line hand-off list and starts the
        // copy, recorded with the app folder, instead of saving; Edit1 reads back as the "none"
        // default.
        in.ctx.updateCopyPath = in.app() + "vodirivor";
        files::writeWhole(in.ctx.updateCopyPath, "new program");
        in.ctx.settings.Edit1 = "http://not-saved/";
        FormClose(in.ctx);
        EXPECT_EQ(in.host.started, std::vector<std::string>{in.app() + "vodirivor|" + in.app()});
        EXPECT_TRUE(in.host.opened.empty());
        EXPECT_EQ(bytes::splitLines(files::read(in.app() + "vkwebsjlist").value_or("")).size(), 5u);
        EXPECT_EQ(readinifile(in.iniFile(), "ZEVIREZ", "Edit1", "none"), "none");
    }
    {
        // The update copy cannot be started: say so and keep the settings.
        Installation in;
        ASSERT_TRUE(FormCreate(in.ctx, in.app() + "chengyue", "x"));
        in.ctx.updateCopyPath = in.app() + "vodirivor";
        files::writeWhole(in.ctx.updateCopyPath, "new program");
        // The start is refused, so one message is shown and the settings are saved as on a plain
        // close.
        in.host.startSucceeds = false;
        in.ctx.settings.Edit1 = "http://saved/";
        FormClose(in.ctx);
        EXPECT_EQ(in.host.messages.size(), 1u);
        EXPECT_EQ(readinifile(in.iniFile(), "ZEVIREZ", "Edit1", ""), "http://saved/");
    }
    {
        // The hand-off list cannot be written: the update is not started and nothing is lost.
        Installation in;
        ASSERT_TRUE(FormCreate(in.ctx, in.app() + "chengyue", "x"));
        in.ctx.updateCopyPath = in.app() + "vodirivor";
        files::writeWhole(in.ctx.updateCopyPath, "new program");
        // A folder at the hand-off list's path makes writing the list fail. The list comes before
        // the start, so nothing is started, one message is shown and the settings are saved.
        files::makeDirs(in.app() + "vkwebsjlist");
        in.ctx.settings.Edit1 = "http://saved/";
        FormClose(in.ctx);
        EXPECT_TRUE(in.host.started.empty());
        EXPECT_EQ(in.host.messages.size(), 1u);
        EXPECT_EQ(readinifile(in.iniFile(), "ZEVIREZ", "Edit1", ""), "http://saved/");
    }
}

TEST(Startup, WaitForAnUpdateCopyAtMostEightSeconds) {
    struct Case { int runningFor; int wantSleeps; };
    // The predicate reports running for the first runningFor questions: 0 gives no sleep, 3 gives
    // three sleeps before the fourth question reads stopped, and 100 stops at the cap of eight.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{100, 8}}) {
        int asked = 0, slept = 0;
        waitForUpdateCopy([&] { return asked++ < c.runningFor; }, [&] { ++slept; });
        EXPECT_EQ(slept, c.wantSleeps) << c.runningFor;
    }
    int slept = 0;
    // An empty predicate counts as not running, so there is no sleep at all.
    waitForUpdateCopy(nullptr, [&] { ++slept; });
    EXPECT_EQ(slept, 0);
}
