// The rule library update with the server replaced by a table of replies, the start-up
// sequence and the e-mail prompt.
#include "online/libraryupdate.h"

#include "base/bytes.h"
#include "base/inifile.h"
#include "net/httpclient.h"
#include "online/startuptasks.h"
#include "rules/libraryfile.h"

#include "onlinesetup.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Compared byte for byte with the messages the host records, so the expected text is converted
// with bytes::gbk first; the tests expect it whenever the version-list request fails to connect or
// resolve.
const std::string kListFailed = bytes::gbk(u8"检测新的配置文件失败1!");
// Expected when one library file's download throws, as in the "a file fails" case.
const std::string kFileFailed = bytes::gbk(u8"检测新的配置文件失败2!");

std::vector<std::string> names(const std::vector<ChangedLibraryFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(std::to_string(f.line) + ":" + f.name);
    return out;
}

// The server side of one update: the version list (or the error it fails with) and the
// library files it has; what was asked for is recorded.
struct FakeServer {
    // Returned unchanged as the reply to the version-list request, including its line ends or
    // their absence.
    std::string list;
    std::optional<HttpError> listError;      // when set, the list request throws this
    std::map<std::string, std::string> files;  // name -> bytes
    std::string failOn;                      // a file whose fetch throws
    // Each address requested, list and files alike, in request order; the tests compare either the
    // whole sequence or only its size.
    std::vector<std::string> asked;

    // Both callbacks capture this, so the server must outlive the updatepzfile call; changes made
    // between runs, such as clearing asked, are seen by the next fetch(). The first callback
    // answers the list request and the second writes a file to dest.
    LibraryFetch fetch() {
        return {
            [this](const std::string& address) {
                asked.push_back(address);
                // The address is recorded before the throw, so a failed list request still appears
                // in asked.
                if (listError) throw *listError;
                return list;
            },
            [this](const std::string& address, const std::string& dest) {
                asked.push_back(address);
                // Takes the text after the last '/', for example "gzpzfile.zip" from
                // ".../updatepz/gzpzfile.zip"; if there is no '/', rfind gives npos and npos + 1
                // wraps to 0, which keeps the whole address.
                const std::string name = address.substr(address.rfind('/') + 1);
                // failOn is matched with ".zip" appended, so an empty failOn matches only a
                // request for the name ".zip".
                if (name == failOn + ".zip") throw std::runtime_error("HTTP/1.1 500 Internal Server Error");
                // Drops the four characters of ".zip", so "extra.zip" looks up "extra"; if the
                // name is shorter than four characters, the count wraps to a huge value and substr
                // keeps the whole name.
                const auto file = files.find(name.substr(0, name.size() - 4));
                // If the name is not in files, nothing is written and dest is never created, which
                // the update treats as a file not received.
                if (file != files.end()) files::writeWhole(dest, file->second);
            },
        };
    }
};

}  // namespace

TEST(LibraryUpdate, ComparesLinesByPosition) {
    struct Case { const char* what; std::vector<std::string> remote, local, want; };
    const Case cases[] = {
        {"no local list", {"version", "gzpzfile 2", "a 1", "nospace"}, {"version"}, {"1:gzpzfile", "2:a"}},
        {"identical", {"version", "gzpzfile 2", "a 1"}, {"version", "gzpzfile 2", "a 1"}, {}},
        {"server went back", {"version", "gzpzfile 1"}, {"version", "gzpzfile 2"}, {}},
        {"newer version", {"version", "gzpzfile 10"}, {"version", "gzpzfile 09"}, {"1:gzpzfile"}},
        {"a longer line sorts after its prefix", {"v", "a 1.1"}, {"v", "a 1"}, {"1:a"}},
        {"bytes above 127 sort high", {"v", "a \xB0\xA1"}, {"v", "a z"}, {"1:a"}},
        {"line 0 never counts", {"version 2", "a 1"}, {"version 1", "a 1"}, {}},
        // Inserted in the middle: "0new" sorts before the "b 1" it now faces and is missed,
        // while the unchanged "b 1" faces no local line and is fetched again.
        {"a line inserted in the middle", {"v", "a 1", "0new 1", "b 1"}, {"v", "a 1", "b 1"}, {"3:b"}},
        {"inserted before a lower name", {"v", "a 1", "c 1", "b 1"}, {"v", "a 1", "b 1"}, {"2:c", "3:b"}},
        {"the name ends at the first space", {"v", "lib file 1"}, {"v"}, {"1:lib"}},
        {"names that leave the folder", {"v", "../x 1", "a/b 1", " 1", ".. 1", "ok 1"}, {"v"}, {"5:ok"}},
        {"the program's own files", {"v", "gzpzfile~A 1", "gzpzfile~1 1", "model.htm.~wrX1y2Z3 1", "pzversion 1", ".x 1"},
         {"v"}, {}},
        {"data files", {"v", "gzpzfile 1", "model.htm 1", "site-list_2.txt 1"}, {"v"}, {"1:gzpzfile", "2:model.htm", "3:site-list_2.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Because names() keeps the line index, each case also checks which position caused the
        // fetch, not only which name was fetched.
        EXPECT_EQ(names(changedLibraryFiles(c.remote, c.local)), c.want);
    }
}

TEST(LibraryUpdate, DownloadsSwapsAndSavesTheList) {
    OnlineInstall in;
    const std::string lib = in.app() + "inifile/";
    files::writeWhole(lib + "gzpzfile", libraryFileOf("old"));
    files::writeWhole(lib + "gzpzfile~A", libraryFileOf("older"));
    files::writeWhole(lib + "other", "other 1");
    files::writeWhole(lib + "pzversion", "version\r\ngzpzfile 1\r\nother 1\r\n");
    // This address is sent as the user= parameter of the list request.
    in.ctx.window.Edit41 = "me@example.com";
    in.ctx.window.Panel4Visible = true;
    FakeServer server;
    server.list = "version\ngzpzfile 2\nother 1\nnospace\nextra 1";  // line ends as the server sends them
    server.files = {{"gzpzfile", libraryFileOf("new")}, {"extra", "extra 1"}};

    updatepzfile(in.ctx, server.fetch());
    EXPECT_EQ(server.asked, (std::vector<std::string>{
                                "http://127.0.0.1:1/dudadavod/updatepz/pzversion.asp?user=me@example.com",
                                "http://127.0.0.1:1/dudadavod/updatepz/gzpzfile.zip",
                                "http://127.0.0.1:1/dudadavod/updatepz/extra.zip"}));
    EXPECT_EQ(libraryfile::readLibraryRules(lib + "gzpzfile").at(0).webbz, "new");
    EXPECT_EQ(libraryfile::readLibraryRules(lib + "gzpzfile~A").at(0).webbz, "old");
    EXPECT_EQ(in.read("inifile/extra"), "extra 1");
    // The extra file had no current copy, so no backup is made for it.
    EXPECT_FALSE(files::exists(lib + "extra~A"));
    // The received copy has been renamed into place, so no ~1 file is left behind.
    EXPECT_FALSE(files::exists(lib + "gzpzfile~1"));
    EXPECT_EQ(in.read("inifile/pzversion"), "version\r\ngzpzfile 2\r\nother 1\r\nnospace\r\nextra 1\r\n");
    EXPECT_FALSE(in.ctx.window.Panel4Visible);
    EXPECT_TRUE(in.host.messages.empty());
    // The update lets the host process events at least once while it runs.
    EXPECT_GE(in.host.eventPumps, 1);

    // The same list again: nothing fetched, the list written as it is.
    server.asked.clear();
    // Every remote line now equals its local line, so only the list is requested and the saved
    // list is unchanged.
    updatepzfile(in.ctx, server.fetch());
    EXPECT_EQ(server.asked.size(), 1u);
    EXPECT_EQ(in.read("inifile/pzversion"), "version\r\ngzpzfile 2\r\nother 1\r\nnospace\r\nextra 1\r\n");
}

// Neither file is on the server, so no download creates a ~1 file, but the stale ~1 from before is
// still removed.
TEST(LibraryUpdate, FileNotReceivedKeepsItsCopyAndIsAskedForAgain) {
    OnlineInstall in;
    const std::string lib = in.app() + "inifile/";
    files::writeWhole(lib + "gzpzfile", "current library");
    files::writeWhole(lib + "gzpzfile~1", "stale piece from an earlier attempt");
    files::writeWhole(lib + "pzversion", "version\r\ngzpzfile 1\r\n");
    FakeServer server;
    server.list = "version\r\ngzpzfile 2\r\nnew 1\r\n";  // neither file is on the server

    updatepzfile(in.ctx, server.fetch());
    EXPECT_EQ(in.read("inifile/gzpzfile"), "current library");
    EXPECT_FALSE(files::exists(lib + "gzpzfile~1"));
    EXPECT_FALSE(files::exists(lib + "gzpzfile~A"));
    // Each line whose file did not arrive is saved as the local line at that index, or as an empty
    // line when there is none, so it still compares as changed next time.
    EXPECT_EQ(in.read("inifile/pzversion"), "version\r\ngzpzfile 1\r\n\r\n");
    EXPECT_TRUE(in.host.messages.empty());

    server.asked.clear();
    updatepzfile(in.ctx, server.fetch());
    // One request for the list and one for each of the two files not received before.
    EXPECT_EQ(server.asked.size(), 3u);  // both are asked for again
}

// A 404 on the list fails silently, while connection and lookup errors show kListFailed. A reply
// that has no "version" keeps the old list, and a reply with "version" on a later line is saved as
// received. A failed file shows kFileFailed and keeps the old list.
TEST(LibraryUpdate, FailuresAndTheirMessages) {
    struct Case {
        const char* what;
        std::optional<HttpError> listError;
        std::string list, failOn;
        std::vector<std::string> wantMessages;
        bool panelHidden;
        std::string wantList;  // the local version list afterwards
    };
    const std::string oldList = "version\r\na 1\r\nb 1\r\n";
    const Case cases[] = {
        {"list not on the server", HttpError(HttpError::Kind::Status, "HTTP/1.1 404 Not Found", 404), "", "", {},
         false, oldList},
        {"server unreachable", HttpError(HttpError::Kind::Transfer, "Couldn't connect to server"), "", "",
         {kListFailed}, false, oldList},
        {"host not found", HttpError(HttpError::Kind::HostNotFound, "Socket Error # 11001 Host not found."), "", "",
         {kListFailed}, false, oldList},
        {"an error page", std::nullopt, "<html>busy</html>", "", {}, true, oldList},
        {"an empty reply", std::nullopt, "", "", {}, true, oldList},
        {"version only in a later line", std::nullopt, "list\r\na 1\r\nb 1\r\nversion\r\n", "", {}, true,
         "list\r\na 1\r\nb 1\r\nversion\r\n"},
        {"a file fails", std::nullopt, "version\r\na 2\r\nb 2\r\n", "b", {kFileFailed}, false, oldList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnlineInstall in;
        files::writeWhole(in.app() + "inifile/pzversion", oldList);
        files::writeWhole(in.app() + "inifile/a", "a 1");
        in.ctx.window.Panel4Visible = true;
        // Aggregate order: list, listError, files, failOn, asked. Only "a" has a current local
        // copy; "b" exists only on the server.
        FakeServer server{c.list, c.listError, {{"a", "a 2"}, {"b", "b 2"}}, c.failOn, {}};
        updatepzfile(in.ctx, server.fetch());
        EXPECT_EQ(in.host.messages, c.wantMessages);
        // panelHidden means the update hid Panel4, which the successful and rejected-reply cases
        // expect and the failing ones do not.
        EXPECT_EQ(in.ctx.window.Panel4Visible.get(), !c.panelHidden);
        EXPECT_EQ(in.read("inifile/pzversion"), c.wantList);
    }
    // The file swapped before the failure stays swapped.
    OnlineInstall in;
    files::writeWhole(in.app() + "inifile/a", "a 1");
    // a 2 is swapped in before b's download throws, so the swap of a is kept and the local list is
    // never written.
    FakeServer server{"version\r\na 2\r\nb 2\r\n", std::nullopt, {{"a", "a 2"}}, "b", {}};
    updatepzfile(in.ctx, server.fetch());
    EXPECT_EQ(in.read("inifile/a"), "a 2");
    EXPECT_EQ(in.read("inifile/a~A"), "a 1");
    EXPECT_EQ(in.read("inifile/pzversion"), "(missing)");
}

TEST(LibraryUpdate, SwapKeepsTheCurrentCopyWhenItCannotFinish) {
    ScratchFolder dir;
    const std::string lib = dir.path();
    // There is no ~1 file, so there is nothing to swap and the call returns false.
    EXPECT_FALSE(swapLibraryFile(lib, "gzpzfile"));  // nothing received

    files::writeWhole(lib + "gzpzfile~1", "first");
    // If there is no current copy, the received file simply takes the name and no ~A backup is
    // created.
    EXPECT_TRUE(swapLibraryFile(lib, "gzpzfile"));  // no current copy yet
    EXPECT_EQ(files::read(lib + "gzpzfile").value_or(""), "first");
    EXPECT_FALSE(files::exists(lib + "gzpzfile~A"));

    // The received name is a folder: the rename fails and the current copy is put back.
    files::makeDirs(lib + "gzpzfile~1/");
    files::writeWhole(lib + "gzpzfile~1/x", "");
    EXPECT_FALSE(swapLibraryFile(lib, "gzpzfile"));
    files::remove(lib + "gzpzfile~1/x");
    files::remove(lib + "gzpzfile~1");
    // A non-empty folder named ~A cannot be removed, so the swap throws and "first", not "second",
    // stays as the current copy.
    files::makeDirs(lib + "gzpzfile~A/");
    files::writeWhole(lib + "gzpzfile~A/x", "");  // a backup that cannot be removed
    files::writeWhole(lib + "gzpzfile~1", "second");
    EXPECT_THROW(swapLibraryFile(lib, "gzpzfile"), std::runtime_error);
    EXPECT_EQ(files::read(lib + "gzpzfile").value_or(""), "first");
}

TEST(LibraryUpdate, SwapStoppedAtAnyPointLeavesAReadableLibrary) {
    const std::string oldLibrary = libraryFileOf("old");
    const std::string newLibrary = libraryFileOf("new");
    // The swap makes three changes on disk; the process is ended after each in turn, as a
    // kill or a power cut would end it, and once not at all.
    for (int stopAfter = 1; stopAfter <= 4; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        ScratchFolder dir;
        const std::string lib = dir.path();
        files::writeWhole(lib + "gzpzfile", oldLibrary);
        files::writeWhole(lib + "gzpzfile~A", "an older backup");
        files::writeWhole(lib + "gzpzfile~1", newLibrary);
        // The swap runs in a forked child so it can end abruptly without affecting the test
        // process; the parent then inspects the folder as the child left it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int steps = 0;
            try {
                swapLibraryFile(lib, "gzpzfile", [&] {
                    // _exit ends the child without unwinding, so the child's copies of
                    // ScratchFolder and the test framework do no clean-up.
                    if (++steps == stopAfter) ::_exit(0);
                });
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);  // ran to the end
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Exit 0 means the child was stopped by the callback, 1 means it ran to the end, and 2
        // means the swap threw.
        EXPECT_EQ(WEXITSTATUS(status), stopAfter <= 3 ? 0 : 1);

        RuleLibrary library;
        ASSERT_TRUE(readwebpzfile(library, lib + "gzpzfile"));
        // The library still reads the old rules after one or two changes, and the new ones from
        // the third change on.
        EXPECT_EQ(library.at(0).webbz, stopAfter < 3 ? "old" : "new");
        if (stopAfter >= 2) {
            // After the second change, the backup must hold the replaced library; files::read
            // gives an optional, which equals the string only when it holds those bytes.
            EXPECT_TRUE(files::read(lib + "gzpzfile~A") == oldLibrary);
        }
    }
}

// An address is accepted only if it contains both '@' and '.', in either order and with any
// surrounding text, so "@." passes while "me@example" and "me.example.com" fail.
TEST(LibraryUpdate, EmailPromptChecksTheShape) {
    struct Case { const char* email; bool accepted; };
    const Case cases[] = {
        {"me@example.com", true}, {"a.b@c", true}, {"@.", true}, {".@", true},
        {"me@example", false}, {"me.example.com", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        OnlineInstall in;  // the server is out of reach: the start-up tasks fail quickly
        in.ctx.window.Panel5Visible = true;
        in.ctx.window.Edit41 = c.email;
        // On acceptance, the address is stored and the start-up tasks run; on rejection, a message
        // is shown and focus returns to Edit41.
        Button29Click(in.ctx);
        EXPECT_EQ(in.ctx.window.Panel5Visible.get(), !c.accepted);
        // "(none)" is the default returned for a missing key, so a rejected address leaves
        // USERNAME unwritten.
        EXPECT_EQ(readinifile(in.iniFile(), "SOFTPZ", "USERNAME", "(none)"), c.accepted ? c.email : "(none)");
        if (c.accepted) {
            // The start-up tasks ran: the version list was asked for, the notice timer started.
            EXPECT_EQ(in.host.messages, std::vector<std::string>{kListFailed});
            EXPECT_TRUE(in.ctx.window.Timer2.enabled);
            EXPECT_TRUE(in.host.focused.empty());
        } else {
            EXPECT_EQ(in.host.messages, std::vector<std::string>{bytes::gbk(u8"请输入正确的邮箱!")});
            EXPECT_EQ(in.host.focused, std::vector<std::string>{"Edit41"});
        }
    }
}

TEST(LibraryUpdate, StartUpTasksUpdateThenLoadTheLibrary) {
    OnlineInstall in;  // the server is out of reach
    SiteRule rule;
    rule.webbz = "demo";
    rule.webadd = "127.0.0.1";
    libraryfile::writeLibrary({rule}, in.dir.path() + "pzfile~1", in.app() + "inifile/gzpzfile");
    // A check made a moment ago: no software request.
    writeinifile(in.iniFile(), "softup", "uptime", formatCheckTime(std::time(nullptr)));

    inisoftpz(in.ctx);
    EXPECT_EQ(in.host.messages, std::vector<std::string>{kListFailed});  // the library update ran
    EXPECT_TRUE(in.ctx.window.Timer2.enabled);
    // The library written before start-up is loaded with its single row, even though the update
    // failed.
    EXPECT_EQ(in.ctx.library.count(), 1);
    EXPECT_EQ(in.ctx.library.at(0).webbz, "demo");
    EXPECT_FALSE(files::exists(in.app() + "inifile/gzpzfile~2"));

    // The notice timer turns itself off when it fires.
    Timer2Timer(in.ctx);
    EXPECT_FALSE(in.ctx.window.Timer2.enabled);
}
