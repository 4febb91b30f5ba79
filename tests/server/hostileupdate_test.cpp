// The online updates against a hostile service server on loopback: a program nobody
// signed or signed as another or an older version, notices that name local programs,
// library files that are garbage or endless, version lists that name the program's own files.
#include "base/bytes.h"
#include "base/files.h"
#include "base/inifile.h"
#include "base/version.h"
#include "online/libraryupdate.h"
#include "online/releasesignature.h"
#include "online/softwareupdate.h"
#include "online/startuptasks.h"
#include "rules/libraryfile.h"

#include "loopback.h"
#include "loopbackserver.h"
#include "onlinesetup.h"
#include "servedinstall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;

// GBK texts compared with host.messages. kNotice goes with `notice` replies, kForced with `forced`
// replies that also close the window, and kRefused appears in every case where the downloaded
// program is not started.
const std::string kNotice = bytes::gbk(u8"检测到有新版本，请下载升级使用，谢谢");
const std::string kForced = bytes::gbk(u8"检测到有新版本，请下载升级后才能使用，谢谢");
const std::string kRefused = bytes::gbk(u8"升级文件校验失败，已取消升级");

// The names of the files in a folder.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

// Only the last two cases start the program; each other case must end with exactly the refusal
// message and nothing copied or enabled.
TEST(HostileServiceReply, ProgramIsStartedOnlyWithTheMaintainersSignatureForANewerVersion) {
    const std::string program = "#!/bin/sh\ntouch /tmp/chengyue-was-here\n";
    const auto stranger = releasesignature::generateKeyPair();
    const std::string running = kVersion;
    // The maintainer's signature of the served program as `version`.
    const auto signedAs = [&](const std::string& version) {
        return [&, version](Served& s) { s.serveSignatureOf("x.zip", program, version); };
    };
    // That signature with the version it names replaced: no longer what was signed.
    const auto versionReplaced = [&](const std::string& version) {
        return [&, version](Served& s) {
            std::string text = signedWithTestKey(s.downloads() + "x.zip", "2.0");
            // find takes the first " 2.0 ", and 5 is that token's length.
            text.replace(text.find(" 2.0 "), 5, " " + version + " ");
            s.serveUnsigned("x.zip.sig", text);
        };
    };
    struct Case {
        const char* what;
        std::function<void(Served&)> sign;  // puts the ".sig" beside "x.zip", or not
        std::string offered;                // the reply's bookver
        // Whether the program is copied to vodirivor and the closing timer that starts the update
        // is enabled.
        bool started;
    };
    const Case cases[] = {
        {"no signature", [](Served&) {}, "2.0", false},
        {"an empty signature", [](Served& s) { s.serveUnsigned("x.zip.sig", ""); }, "2.0", false},
        {"a page in place of the signature", [](Served& s) { s.serveUnsigned("x.zip.sig", "<html>busy</html>"); }, "2.0", false},
        {"a signature file far too large", [](Served& s) { s.serveUnsigned("x.zip.sig", std::string(100000, 'a')); }, "2.0", false},
        {"signed for other bytes", [&](Served& s) { s.serveSignatureOf("x.zip", program + "# changed\n", "2.0"); }, "2.0", false},
        {"signed by a stranger",
         [&](Served& s) { s.serveUnsigned("x.zip.sig", releasesignature::signFile(stranger.secretKey, s.downloads() + "x.zip", "2.0")); },
         "2.0", false},
        {"a signature that names no version, as before versions were signed",
         versionReplaced(""), "2.0", false},
        {"an older release offered as newer", signedAs("1.0.0"), "2.0", false},
        {"an older release offered as what it is", signedAs("1.0.0"), "1.0.0", false},
        {"signed as another version than offered", signedAs("2.1"), "2.0", false},
        {"the signed version written into the signature file", versionReplaced("2.1"), "2.1", false},
        {"the running program's own version", signedAs(running), running, false},
        {"the running program's own version with a number more", signedAs(running + ".0"), running + ".0", false},
        {"an offered version that is no version", signedAs("2.0"), "2.0-beta", false},
        {"no version in the signature nor in the reply", versionReplaced(""), "", false},
        {"a signed version that is no version", versionReplaced("latest"), "latest", false},
        {"signed by the maintainer as the newer version offered", signedAs("2.0"), "2.0", true},
        {"the offered version followed by a line end", signedAs("2.0"), "2.0\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Served s;
        s.serveUnsigned("x.zip", program);
        c.sign(s);
        // Makes the service reply offer x.zip with c.offered as its bookver.
        s.offerDownload("x.zip", c.offered);
        OnlineInstall& in = *s.in;
        // testupsoft only reads the reply and returns 1 for every case; Timer4Timer then downloads
        // and checks the signature.
        ASSERT_EQ(testupsoft(in.ctx), 1);
        Timer4Timer(in.ctx);
        EXPECT_EQ(in.host.messages, c.started ? std::vector<std::string>{} : std::vector<std::string>{kRefused});
        // Only a started update leaves a copy at vodirivor, and updateCopyPath names it.
        EXPECT_EQ(files::exists(in.app() + "vodirivor"), c.started);
        EXPECT_EQ(in.ctx.updateCopyPath, c.started ? in.app() + "vodirivor" : "");
        EXPECT_EQ(in.ctx.window.Timer3.enabled.get(), c.started);  // the close that starts the update
        EXPECT_EQ(in.ctx.window.Panel4Visible.get(), c.started);
    }
}

// A server that hangs up on each request, without any reply.
TEST(HostileServiceReply, ServerOutOfReachForTheSignatureIsAFailedDownload) {
    loopback::RawServer server([](const std::string&, int, loopback::RawServer&) {});  // hangs up at once
    OnlineInstall in;
    in.ctx.http.resolver = loopback::loopbackOnly;
    in.ctx.softpath = server.base() + "/x.zip";
    in.ctx.window.Panel4Visible = true;
    Timer4Timer(in.ctx);
    EXPECT_TRUE(in.host.messages.empty());
    EXPECT_FALSE(in.ctx.window.Panel4Visible);
    EXPECT_EQ(in.ctx.updateCopyPath, "");
    // The signature is fetched first; once that fails, the program download is never requested,
    // and no message is shown.
    EXPECT_EQ(server.requests(), 1);  // the program itself was never asked for
}

// Only an http or https address with a host is opened; any other address is appended to the
// message after a newline. `forced` replies also enable Timer3, the close.
TEST(HostileServiceReply, NoticesOpenOnlyWebAddresses) {
    const std::string notice = bytes::gbk(u8"提示"), forced = bytes::gbk(u8"强制");
    struct Case {
        const char* what;
        std::string softpath;
        std::vector<std::string> opened, messages;
        bool closes;
    };
    const Case cases[] = {
        {"a local program", notice + "/bin/touch /tmp/x", {}, {kNotice + "\n/bin/touch /tmp/x"}, false},
        {"forced, a local path", forced + "/usr/bin/xterm", {}, {kForced + "\n/usr/bin/xterm"}, true},
        {"a bare name", notice + "vodirivor", {}, {kNotice + "\nvodirivor"}, false},
        {"a file address", notice + "file:///etc/passwd", {}, {kNotice + "\nfile:///etc/passwd"}, false},
        {"a script address", forced + "javascript:alert(1)", {}, {kForced + "\njavascript:alert(1)"}, true},
        {"a scheme without a host", notice + "http://", {}, {kNotice + "\nhttp://"}, false},
        {"a web page", notice + "http://example.com/news.htm", {"http://example.com/news.htm"}, {kNotice}, false},
        {"a secure page", forced + "https://example.com/", {"https://example.com/"}, {kForced}, true},
        {"a scheme in capitals", notice + "HTTP://example.com/", {"HTTP://example.com/"}, {kNotice}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Served s;
        // The reply is a sequence of names and values, each field led by "!=!".
        s.reply("!=!softpath!=!" + c.softpath + "!=!bookver!=!2.0");
        EXPECT_EQ(testupsoft(s.in->ctx), 1);
        EXPECT_EQ(s.in->host.opened, c.opened);
        EXPECT_EQ(s.in->host.messages, c.messages);
        EXPECT_EQ(s.in->ctx.window.Timer3.enabled.get(), c.closes);
    }
}

// Each unreadable library leaves the current file, the loaded library and pzversion as they were.
// A good library served afterwards is then taken.
TEST(HostileServiceReply, LibraryThatCannotBeReadNeverReplacesTheCurrentOne) {
    const std::string good = libraryFileOf("served");
    struct Case { const char* what; std::string served; };
    const Case cases[] = {
        {"4 KB of garbage", loopback::binaryBlob(4096)},
        {"an empty file", ""},
        {"a library without rules", libraryfile::libraryFileBytes({})},
        {"a library cut in half", good.substr(0, good.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Served s;
        OnlineInstall& in = *s.in;
        const std::string current = libraryFileOf("local");
        files::writeWhole(in.app() + "inifile/gzpzfile", current);
        // The local list has gzpzfile at 1 and the server lists 2, so an update is due.
        files::writeWhole(in.app() + "inifile/pzversion", "version\r\ngzpzfile 1\r\n");
        loopback::writeFile(s.data.path() / "updatepz" / "pzversion", "version\r\ngzpzfile 2\r\n");
        loopback::writeFile(s.data.path() / "updatepz" / "gzpzfile", c.served);
        writeinifile(in.iniFile(), "softup", "uptime", formatCheckTime(std::time(nullptr)));

        inisoftpz(in.ctx);
        EXPECT_EQ(in.read("inifile/gzpzfile"), current);
        ASSERT_EQ(in.ctx.library.count(), 1);
        // The loaded library is still the local one, marked by its webbz.
        EXPECT_EQ(in.ctx.library.at(0).webbz, "local");
        EXPECT_EQ(in.read("inifile/pzversion"), "version\r\ngzpzfile 1\r\n");
        EXPECT_EQ(filesIn(in.app() + "inifile"), (std::set<std::string>{"gzpzfile", "pzversion"}));

        // The next start asks again and takes a good library.
        loopback::writeFile(s.data.path() / "updatepz" / "gzpzfile", good);
        // The pzversion left unchanged above is what makes this second run ask again.
        inisoftpz(in.ctx);
        EXPECT_EQ(in.ctx.library.at(0).webbz, "served");
        EXPECT_EQ(in.read("inifile/pzversion"), "version\r\ngzpzfile 2\r\n");
    }
}

TEST(HostileServiceReply, EndlessLibraryDownloadStopsAtTheLimit) {
    // Announces 300 MB, far beyond the download limit, so only that limit ends the transfer.
    const std::int64_t announced = 300LL * 1024 * 1024;
    std::atomic<std::int64_t> sent{0};
    loopback::RawServer server([&](const std::string& head, int fd, loopback::RawServer& self) {
        // The version list is served normally; every other request gets the endless reply.
        if (head.find(" /dudadavod/updatepz/pzversion.asp") != std::string::npos) {
            const std::string list = "version\r\ngzpzfile 2\r\n";
            self.send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(list.size()) +
                              "\r\nConnection: close\r\n\r\n" + list);
            return;
        }
        self.send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n");
        // HEAD requests get only the headers.
        if (head.rfind("GET ", 0) != 0) return;
        const std::string chunk(64 * 1024, 'x');
        while (sent < announced && !self.stopping() && self.send(fd, chunk)) sent += std::int64_t(chunk.size());
    });
    OnlineInstall in(server.base().substr(7));
    in.ctx.http.resolver = loopback::loopbackOnly;
    const std::string current = libraryFileOf("local");
    files::writeWhole(in.app() + "inifile/gzpzfile", current);
    writeinifile(in.iniFile(), "softup", "uptime", formatCheckTime(std::time(nullptr)));

    inisoftpz(in.ctx);
    EXPECT_LT(sent, 40LL * 1024 * 1024);  // 16 MB and what the socket buffers held
    EXPECT_EQ(in.read("inifile/gzpzfile"), current);
    EXPECT_EQ(in.ctx.library.at(0).webbz, "local");
    EXPECT_EQ(in.read("inifile/pzversion"), "version\r\n\r\n");  // asked for again next time
    // The aborted download leaves neither a partial nor a backup file in the library folder.
    EXPECT_EQ(filesIn(in.app() + "inifile"), (std::set<std::string>{"gzpzfile", "pzversion"}));
    EXPECT_TRUE(in.host.messages.empty());
}

// For each name in the version list: is it requested at all, and is it written and recorded? A
// name of the library's own working files, a hidden file or a writer temporary is never requested.
TEST(HostileServiceReply, VersionListNamesOnlyDownloadableData) {
    const std::string shippedTemplate = bytes::gbk(u8"<html><h1>vk文章标题</h1>vk正文内容</html>");
    const std::string newTemplate = bytes::gbk(u8"<html><h2>vk文章标题</h2><div>vk正文内容</div></html>");
    const std::string scripted = "<html><script>steal()</script></html>";
    const std::string utf8Template = "<html>vk\xE6\x96\x87\xE7\xAB\xA0\xE6\xA0\x87\xE9\xA2\x98 vk\xE6\xAD\xA3\xE6\x96\x87\xE5\x86\x85\xE5\xAE\xB9</html>";
    struct Case {
        const char* what;
        std::string name, served;
        bool asked;       // the file is requested
        bool taken;       // it replaces the current one and its line is recorded
    };
    const Case cases[] = {
        {"a template without its placeholders", "model.htm", scripted, true, false},
        {"a template whose placeholders are not GBK", "model.htm", utf8Template, true, false},
        {"a template with both placeholders", "model.htm", newTemplate, true, true},
        {"the library's backup", "gzpzfile~A", "junk", false, false},
        {"the library's download", "gzpzfile~1", "junk", false, false},
        {"the version list itself", "pzversion", "junk", false, false},
        {"a hidden file", ".profile", "junk", false, false},
        {"a temporary of the file writer", "model.htm.~wrAbC123", "junk", false, false},
        {"a data file of its own", "sites.txt", "a b c", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer web;
        // The server lists the name at version 2, while the local list below has it at 1, so an
        // update is due.
        const std::string list = "version\r\n" + c.name + " 2\r\n";
        web.page("/dudadavod/updatepz/pzversion.asp", list);
        // Data files are served under the listed name with ".zip" added.
        web.page("/dudadavod/updatepz/" + c.name + ".zip", c.served);
        OnlineInstall in(web.host());
        in.ctx.http.resolver = loopback::loopbackOnly;
        const std::string lib = in.app() + "inifile/";
        files::writeWhole(lib + "model.htm", shippedTemplate);
        files::writeWhole(lib + "gzpzfile~A", "the backup");
        files::writeWhole(lib + "pzversion", "version\r\n" + c.name + " 1\r\n");

        updatepzfile(in.ctx);
        const auto targets = web.targets();
        // Whether the server saw a request for this name's download.
        const bool asked = std::find(targets.begin(), targets.end(), "/dudadavod/updatepz/" + c.name + ".zip") != targets.end();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(in.read("inifile/model.htm"), c.name == "model.htm" && c.taken ? newTemplate : shippedTemplate);
        EXPECT_EQ(in.read("inifile/gzpzfile~A"), "the backup");
        if (c.taken) {
            EXPECT_EQ(in.read("inifile/" + c.name), c.served);
        }
        // A skipped name still has the served list recorded. A file that was fetched but refused
        // keeps the old line, so it is asked for again later.
        EXPECT_EQ(in.read("inifile/pzversion"), c.taken || !c.asked ? list : "version\r\n" + c.name + " 1\r\n");
        EXPECT_TRUE(in.host.messages.empty());
    }
}
