// fileftpdown against a download server on loopback: resumption, the resume rule, failures.
#include "online/fileftpdown.h"

#include "state/appcontext.h"
#include "base/bytes.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace loopback;

namespace {

// One file served like a download server: HEAD with its length, GET with byte ranges.
// It can cut the connection once the file position `cutAt` is reached, ignore ranges,
// or fail chosen requests.
struct FileSite {
    // The bytes served: HEAD announces their size as Content-Length, and each GET sends a slice of
    // them.
    std::string content;
    // A file position counted from the start of the whole file, not from the range start; -1 means
    // no cut. For example, cutAt 65536 on a GET that starts at byte 1 sends bytes 1 to 65535, so
    // the file on disk ends at position 65536.
    std::int64_t cutAt = -1;
    bool ignoreRange = false;
    bool failGet = false;
    bool headNotFound = false;
    int failHeadNumber = 0;  // 1-based HEAD request that gets a 500

    // The handler runs under this lock, and the test reads heads, gets and ranges once fileftpdown
    // has returned.
    std::mutex lock;
    int heads = 0;
    int gets = 0;
    std::vector<std::string> ranges;  // Range header of each GET, empty when none

    // A request that starts with "HEAD " is answered from the flags and is not counted as a GET;
    // any other request is handled as a GET.
    void operator()(const std::string& head, int fd, RawServer&) {
        std::lock_guard<std::mutex> guard(lock);
        const std::string total = std::to_string(content.size());
        if (head.rfind("HEAD ", 0) == 0) {
            ++heads;
            if (headNotFound) {
                RawServer::send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            } else if (heads == failHeadNumber) {
                RawServer::send(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            } else {
                RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + total +
                                        "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n");
            }
            return;
        }
        ++gets;
        const std::string range = headerValue(head, "Range");
        ranges.push_back(range);
        if (failGet) {
            RawServer::send(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        // Without a usable Range the whole file goes out with 200; end is the last index, 199999
        // for the 200000-byte content.
        std::int64_t start = 0, end = std::int64_t(content.size()) - 1;
        std::string status = "200 OK", extra;
        if (!range.empty() && !ignoreRange) {
            const auto dash = range.find('-');
            // Parses "bytes=S-E", where substr(6) skips "bytes=". Tracing "bytes=199998-200000":
            // the dash is at 12 and start is 199998, end becomes min(199999, 200000) = 199999, and
            // two bytes are sent with 206.
            start = std::stoll(range.substr(6, dash - 6));
            // An open range "bytes=S-" leaves end at the last byte; an upper bound past the file
            // is clamped to it.
            if (dash + 1 < range.size()) end = std::min<std::int64_t>(end, std::stoll(range.substr(dash + 1)));
            status = "206 Partial Content";
            extra = "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + total + "\r\n";
        }
        std::string body = content.substr(size_t(start), size_t(end - start + 1));
        // Content-Length gives the full slice even when the body is cut below, so the client sees
        // a reply that ends early.
        const std::string headers = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n" + extra + "Connection: close\r\n\r\n";
        // The cut compares file positions. With start 65535 and cutAt 100001, the 134465-byte body
        // is trimmed to 34466 bytes, ending exactly at position 100001. When cutAt lies before
        // start, max gives an empty body.
        if (cutAt >= 0 && cutAt < start + std::int64_t(body.size()))
            body = body.substr(0, size_t(std::max<std::int64_t>(0, cutAt - start)));
        RawServer::send(fd, headers + body);
    }
};

// Each test gets a fresh temporary folder, site and server, so counters and ranges start empty.
struct Download : ::testing::Test {
    TempDir dir;
    FileSite site;
    // Members are built in declaration order, so site exists before the server whose handler
    // forwards every request to it.
    RawServer server{[this](const std::string& head, int fd, RawServer& self) { site(head, fd, self); }};
    AppContext ctx;
    std::string dest = dir.str() + "inifile/gzpzfile";
    // The partial file the tests inspect: the destination name with "~1" added.
    std::string part = dest + "~1";
    std::string url = server.base() + "/dudadavod/updatepz/gzpzfile.zip";

    Download() {
        // 200000 bytes, last index 199999: the "-200000" upper bound in the expected ranges is one
        // past the end and is clamped by the site.
        site.content = binaryBlob(200000);
        ctx.http.resolver = loopbackOnly;
        ctx.folders.handoffFile = dir.str() + "vkwebsjlist";
        ctx.offeredVersion = "2.0";
    }
    void handOffList(const std::string& text) { writeFile(ctx.folders.handoffFile, text); }
    // A five-line hand-off list whose fourth line equals offeredVersion "2.0".
    // DeletesAPartialFileOfAnotherOfferedVersion shows that another fourth line, a three-line list
    // or no list makes fileftpdown discard the partial file.
    void resumable() { handOffList("/opt/chengyue/chengyue\r\nkey\r\n/opt/chengyue/vodirivor\r\n2.0\r\nvidudedivuza\r\n"); }
};

}  // namespace

// No hand-off list is present here, so the transfer is a plain GET, and the existing copy at dest
// is replaced.
TEST_F(Download, FetchesIntoThePartialFileAndRenamesIt) {
    writeFile(dest, "the old copy");
    EXPECT_EQ(fileftpdown(ctx, url, dest, 2), dest);
    EXPECT_EQ(readFile(dest), site.content);
    EXPECT_FALSE(fs::exists(part));
    // A finished download leaves Panel4Visible on.
    EXPECT_TRUE(ctx.window.Panel4Visible.get());
    // Exactly one GET was made, and it carried no Range header.
    EXPECT_EQ(site.ranges, std::vector<std::string>{""});

    // GBK file names reach the file system as UTF-8.
    const std::string gbkDest = dir.str() + bytes::gbk(u8"升级/新版");
    EXPECT_EQ(fileftpdown(ctx, url, gbkDest, 2), gbkDest);
    EXPECT_EQ(readFile(dir.path() / u8"升级" / u8"新版"), site.content);
}

TEST_F(Download, ResumesACutTransferToAByteIdenticalFile) {
    resumable();
    std::int64_t previous = 0;
    // Trace of the expected ranges: cut 1 starts fresh; cut 2 follows a 1-byte partial, which
    // starts over with no range; cut 65536 follows 2 bytes and asks "bytes=1-200000"; cut 100001
    // asks "bytes=65535-200000".
    for (const std::int64_t cut : {1, 2, 65536, 100001, 199999}) {
        SCOPED_TRACE(cut);
        site.cutAt = cut;
        EXPECT_EQ(fileftpdown(ctx, url, dest, 2), "");
        // The partial file holds exactly what arrived, all of it valid.
        EXPECT_EQ(readFile(part), site.content.substr(0, size_t(cut)));
        // The last byte on disk is fetched again; a single byte starts the file over.
        const std::string expectedRange = previous > 1 ? "bytes=" + std::to_string(previous - 1) + "-200000" : "";
        // ranges.back() is this iteration's GET, because each call here makes exactly one GET.
        EXPECT_EQ(site.ranges.back(), expectedRange);
        previous = cut;
    }
    site.cutAt = -1;
    // The last cut left 199999 bytes, so the resume asks from 199998 and the site sends the final
    // two bytes.
    EXPECT_EQ(fileftpdown(ctx, url, dest, 2), dest);
    EXPECT_EQ(site.ranges.back(), "bytes=199998-200000");
    // EXPECT_TRUE on == keeps gtest from printing both 200000-byte strings when the check fails.
    EXPECT_TRUE(readFile(dest) == site.content);
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(Download, StartsOverWhenTheServerIgnoresTheRange) {
    resumable();
    site.ignoreRange = true;
    // The range asked for is the partial size minus one, 249999, even though that lies past the
    // 200000-byte file.
    writeFile(part, std::string(250000, 'Z'));  // longer than the file: no stale tail may stay
    EXPECT_EQ(fileftpdown(ctx, url, dest, 2), dest);
    EXPECT_EQ(site.ranges.back(), "bytes=249999-200000");
    // The server answered 200 with the whole file, and the result is exact, so the longer partial
    // file was replaced, not overwritten in place.
    EXPECT_TRUE(readFile(dest) == site.content);

    // Cut while sending the whole file instead of the range: the partial file holds the
    // start of the file, not the old bytes before it.
    writeFile(part, std::string(150000, 'Z'));
    site.cutAt = 1000;
    EXPECT_EQ(fileftpdown(ctx, url, dest, 2), "");
    EXPECT_TRUE(readFile(part) == site.content.substr(0, 1000));
    // After a 200 reply to a ranged request, the transfer records a resume offset of 0.
    EXPECT_EQ(ctx.http.transfer.resumeOffset, 0);
}

TEST_F(Download, DeletesAPartialFileOfAnotherOfferedVersion) {
    struct Case { const char* name; const char* handOff; };
    const Case cases[] = {
        {"other version", "a\r\nb\r\nc\r\n1.9\r\nvidudedivuza\r\n"},
        {"list of three lines", "a\r\nb\r\nc\r\n"},
        {"no list", nullptr},
    };
    // In every case the 5000-byte partial file is discarded: the GET has no Range, and dest comes
    // out exact.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the list from the previous case so that it cannot leak into the "no list" case.
        fs::remove(ctx.folders.handoffFile);
        if (c.handOff) handOffList(c.handOff);
        writeFile(part, std::string(5000, 'Z'));
        EXPECT_EQ(fileftpdown(ctx, url, dest, 2), dest);
        EXPECT_EQ(site.ranges.back(), "");
        EXPECT_TRUE(readFile(dest) == site.content);
    }
}

// A failed GET returns "" and leaves an empty partial file behind.
TEST_F(Download, KeepsWhatIsValidWhenTheTransferFails) {
    site.failGet = true;
    EXPECT_EQ(fileftpdown(ctx, url, dest, 2), "");
    EXPECT_TRUE(fs::exists(part));
    EXPECT_EQ(fs::file_size(part), 0u);

    resumable();
    writeFile(part, site.content.substr(0, 5000));
    EXPECT_EQ(fileftpdown(ctx, url, dest, 2), "");
    // One byte fewer than before: the last byte is dropped before the ranged request, and stays
    // dropped when that request fails.
    EXPECT_EQ(readFile(part), site.content.substr(0, 4999));
    EXPECT_FALSE(fs::exists(dest));
}

// The second HEAD comes before any GET. Its 500 is thrown as HttpError, not returned, and the
// partial file keeps all 5000 bytes.
TEST_F(Download, AFailingSecondHeadReachesTheCaller) {
    resumable();
    site.failHeadNumber = 2;
    writeFile(part, site.content.substr(0, 5000));
    EXPECT_THROW(fileftpdown(ctx, url, dest, 2), HttpError);
    EXPECT_EQ(readFile(part), site.content.substr(0, 5000));
    EXPECT_EQ(site.gets, 0);
}

TEST_F(Download, AProbeThatFailsEndsTheCall) {
    // returnsDest shows the split: EAI_AGAIN returns dest and keeps the old copy, while EAI_NONAME
    // and a 404 return "". No case makes a GET or creates the partial file.
    struct Case { const char* name; int resolverCode; bool notFound; bool returnsDest; };
    const Case cases[] = {
        {"no address record", EAI_AGAIN, false, true},
        {"host not found", EAI_NONAME, false, false},
        {"404 status", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.http.resolver = [&](const std::string&) { return c.resolverCode; };
        site.headNotFound = c.notFound;
        writeFile(dest, "the old copy");
        EXPECT_EQ(fileftpdown(ctx, url, dest, 2), c.returnsDest ? dest : "");
        EXPECT_EQ(readFile(dest), "the old copy");
        EXPECT_FALSE(fs::exists(part));
        EXPECT_EQ(site.gets, 0);
    }
}

// With EAI_AGAIN and flag 1 the call returns before touching the file system or the server: no
// folder is made and no HEAD is sent.
TEST_F(Download, ReturnsTheDestinationAtOnceWithoutANameService) {
    ctx.http.resolver = [](const std::string&) { return EAI_AGAIN; };
    const std::string missing = dir.str() + "none/vodirivor";
    EXPECT_EQ(fileftpdown(ctx, url, missing, 1), missing);
    EXPECT_FALSE(fs::exists(dir.path() / "none"));
    EXPECT_EQ(site.heads, 0);
}

TEST_F(Download, PutsHttpInFrontOnlyWhereNoneStands) {
    const std::string hostAndPath = url.substr(std::string("http://").size());
    struct Case { std::string address; bool fetched; };
    const Case cases[] = {
        {hostAndPath, true},
        {"HTTP://" + hostAndPath, true},
        {hostAndPath + "?from=http://elsewhere", true},
        {"https://" + hostAndPath, false},  // becomes http://https://...: the host "https"
    };
    std::vector<std::string> asked;
    // Records each host asked for, so the last check can show that "https" was taken as the host
    // name.
    ctx.http.resolver = [&](const std::string& host) {
        asked.push_back(host);
        return loopbackOnly(host);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        fs::remove(dest);
        EXPECT_EQ(fileftpdown(ctx, c.address, dest, 2), c.fetched ? dest : "");
        EXPECT_EQ(fs::exists(dest), c.fetched);
    }
    EXPECT_EQ(asked.back(), "https");
}

// writeHandoffList runs only when the flag is 1. The first call made one GET, so getsBefore 1
// places the hook after that GET and before this call's own transfer.
TEST_F(Download, WritesTheHandOffListOnlyForFlagOne) {
    int written = 0;
    int getsBefore = -1;
    ctx.writeHandoffList = [&](const AppContext&) {
        ++written;
        getsBefore = site.gets;
    };
    EXPECT_EQ(fileftpdown(ctx, url, dest, 2), dest);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(fileftpdown(ctx, url, dest, 1), dest);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(getsBefore, 1);  // before this call's transfer
}

TEST_F(Download, ReportsAPartialFileThatCannotBeOpened) {
    // "afile" is a regular file, so a path through "afile/sub" cannot be opened for writing;
    // fileftpdown returns "error" before any GET.
    writeFile(dir.path() / "afile", "x");
    EXPECT_EQ(fileftpdown(ctx, url, dir.str() + "afile/sub/gzpzfile", 2), "error");
    EXPECT_EQ(site.gets, 0);
}
