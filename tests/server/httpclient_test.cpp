// The shared HTTP client against servers on loopback: replies, errors, limits, hooks.
#include "net/httpclient.h"

#include "base/bytes.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace loopback;

namespace {

// Every test client resolves names with loopbackOnly.
struct Client : HttpClient {
    Client() { resolver = loopbackOnly; }
};

}  // namespace

// The body is labelled gzip, yet get must return the raw bytes, and the request must carry no
// Accept-Encoding.
TEST(HttpClient, ReturnsTheBodyBytesUnchanged) {
    const std::string blob = binaryBlob(70000);
    RawServer server([&](const std::string&, int fd, RawServer&) {
        // Marked as compressed: the client must neither ask for nor undo any encoding.
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                std::to_string(blob.size()) + "\r\n\r\n" + blob);
    });
    Client http;
    EXPECT_EQ(http.get(server.base() + "/page.html"), blob);
    EXPECT_EQ(headerValue(server.lastHead(), "Accept-Encoding"), "");
}

TEST(HttpClient, SendsTheFixedRequestHeaders) {
    RawServer server([](const std::string&, int fd, RawServer&) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    });
    Client http;
    http.get(server.base() + "/");
    const std::string head = server.lastHead();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET / HTTP/1.1");
    EXPECT_EQ(headerValue(head, "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(headerValue(head, "Accept"), "text/html, */*");
    EXPECT_EQ(headerValue(head, "Content-Type"), "text/html");
}

// Any status outside 2xx, 302 included, is thrown with the status line as the message, for both
// get and head. Each call makes exactly one request.
TEST(HttpClient, ReportsAStatusOutsideTwoHundredsByItsStatusLine) {
    struct Case { const char* statusLine; };
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found"},
        {"HTTP/1.1 500 Internal Server Error"},
        {"HTTP/1.1 302 Found"},  // redirects are not followed
        {"HTTP/1.0 403 Forbidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusLine);
        RawServer server([&](const std::string&, int fd, RawServer&) {
            RawServer::send(fd, std::string(c.statusLine) +
                                    "\r\nLocation: /elsewhere\r\nConnection: close\r\nContent-Length: 10\r\n\r\nerror page");
        });
        Client http;
        // The reply body ("error page") is not part of the message, only the status line.
        EXPECT_EQ(errorOf([&] { http.get(server.base() + "/x"); }), c.statusLine);
        EXPECT_EQ(errorOf([&] { http.head(server.base() + "/x"); }), c.statusLine);
        EXPECT_EQ(server.requests(), 2);
    }
}

// httplib's redirect answers 302; the client reports it, and /target is never requested.
TEST(HttpClient, DoesNotFollowRedirects) {
    HttplibServer server;
    int targetHits = 0;
    server.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); });
    server.server.Get("/target", [&](const httplib::Request&, httplib::Response& res) {
        ++targetHits;
        res.set_content("target", "text/html");
    });
    server.start();
    Client http;
    EXPECT_EQ(errorOf([&] { http.get(server.base() + "/moved"); }), "HTTP/1.1 302 Found");
    EXPECT_EQ(targetHits, 0);
}

// Cookies belong to one client: the first /page request sends none, the one after /login sends sid
// back, and a second client has none.
TEST(HttpClient, KeepsCookiesAndSendsThemBack) {
    HttplibServer server;
    server.server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=abc123; Path=/");
        res.set_content("ok", "text/html");
    });
    server.server.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    server.start();
    Client http;
    EXPECT_EQ(http.get(server.base() + "/page"), "");
    http.get(server.base() + "/login");
    EXPECT_EQ(http.get(server.base() + "/page"), "sid=abc123");
    Client other;
    EXPECT_EQ(other.get(server.base() + "/page"), "");
}

TEST(HttpClient, HeadTellsTheAnnouncedLength) {
    HttplibServer server;
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(12345, 'x'), "application/octet-stream");
    });
    server.start();
    Client http;
    // head returns the announced Content-Length, and -1 when the reply has none.
    EXPECT_EQ(http.head(server.base() + "/file"), 12345);
    RawServer noLength([](const std::string&, int fd, RawServer&) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    });
    EXPECT_EQ(http.head(noLength.base() + "/file"), -1);
}

TEST(HttpClient, EncodesOnlyBytesThatMayNotStandInAnAddress) {
    HttplibServer server;
    server.server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.target + "\n" + req.get_param_value("use"), "text/plain");
    });
    server.start();
    Client http;
    const std::string gbkName = bytes::gbk(u8"张三");
    // Trace of the expected target: the second "?" becomes %3F; "<", space, quote and ">" become
    // %3C, %20, %22, %3E; the GBK bytes are percent-encoded; a valid "%41" stays; the stray "%" of
    // "%zz" becomes %25. "=", "&", ":" and "/" pass through.
    const std::string reply =
        http.get(server.base() + "/echo?webbz=http://a.b/c?d=1&bt1=<div class=\"x y\">&use=" + gbkName + "&p=%41%zz");
    // The server decodes the "use" parameter back to the exact GBK bytes.
    EXPECT_EQ(reply, "/echo?webbz=http://a.b/c%3Fd=1&bt1=%3Cdiv%20class=%22x%20y%22%3E&use=%D5%C5%C8%FD&p=%41%25zz\n"
                     + gbkName);
}

TEST(HttpClient, ReportsOtherFailuresWithCurlsText) {
    Client http;
    // A port that was free a moment ago refuses the connection.
    int port = 0;
    {
        // The server is destroyed at the end of this block, so its port no longer accepts
        // connections.
        RawServer gone([](const std::string&, int, RawServer&) {});
        port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
    }
    const std::string refused = errorOf([&] { http.get("http://127.0.0.1:" + std::to_string(port) + "/"); });
    // The refusal message comes from curl, so only the fragment "onnect" is checked.
    EXPECT_NE(refused.find("onnect"), std::string::npos) << refused;

    RawServer cut([](const std::string&, int fd, RawServer&) {
        // Promises 1000 bytes but sends a few and closes: a short body must be an error.
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part");
    });
    EXPECT_NE(errorOf([&] { http.get(cut.base() + "/"); }), "(no error)");

    const std::string local = errorOf([&] { http.get("file:///etc/passwd"); });
    EXPECT_NE(local, "(no error)");
}

TEST(HttpClient, IgnoresProxySettingsOfTheEnvironment) {
    RawServer server([](const std::string&, int fd, RawServer&) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ndirect");
    });
    ::setenv("http_proxy", "http://127.0.0.1:9/", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9/", 1);
    Client http;
    std::string reply;
    EXPECT_NO_THROW(reply = http.get(server.base() + "/"));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    EXPECT_EQ(reply, "direct");
}

TEST(HttpClient, ClassifiesNameServiceFailures) {
    struct Case { int code; const char* message; };
    // The resolver's return code alone picks the message: EAI_NONAME reports host not found, while
    // EAI_AGAIN and EAI_NODATA share 11004.
    const Case cases[] = {
        {EAI_NONAME, "Socket Error # 11001 Host not found."},
        {EAI_AGAIN, "Socket Error # 11004"},
        {EAI_NODATA, "Socket Error # 11004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        HttpClient http;
        std::vector<std::string> asked;
        http.resolver = [&](const std::string& host) {
            asked.push_back(host);
            return c.code;
        };
        EXPECT_EQ(errorOf([&] { http.get("http://www.example.test:8080/a/b.html?x=1"); }), c.message);
        EXPECT_EQ(errorOf([&] { http.head("www.example.test/"); }), c.message);
        // The host is passed to the resolver without port, path or query, and head also accepts an
        // address with no scheme.
        EXPECT_EQ(asked, (std::vector<std::string>{"www.example.test", "www.example.test"}));
    }
}

TEST(HttpClient, EndsATransferWithoutAnyByteAfterTheStallLimit) {
    // Accepts, reads the request, never answers.
    RawServer silent([](const std::string&, int, RawServer& self) { self.pause(10'000); });
    // Sends the headers and a part of the body, then falls silent.
    RawServer halfway([](const std::string&, int fd, RawServer& self) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        self.pause(10'000);
    });
    Client http;
    // 1000 ms gives the "1 seconds" in the message: both a server that never answers and one that
    // stops mid-body hit the same limit.
    http.limits.stall = std::chrono::milliseconds(1000);
    int pumps = 0;
    http.onTransferProgress = [&](std::int64_t) { ++pumps; };
    EXPECT_EQ(errorOf([&] { http.get(silent.base() + "/"); }), "Read timed out: no data received for 1 seconds.");
    // The progress hook is still called while no bytes arrive.
    EXPECT_GT(pumps, 0);  // the window is kept alive while waiting
    EXPECT_EQ(errorOf([&] { http.get(halfway.base() + "/"); }), "Read timed out: no data received for 1 seconds.");
}

TEST(HttpClient, LetsASlowTransferThatMakesProgressFinish) {
    RawServer drip([](const std::string&, int fd, RawServer& self) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
        for (char c : std::string("abcdef")) {
            // 400 ms gaps stay under the 1000 ms stall limit, so the transfer completes.
            self.pause(400);
            RawServer::send(fd, std::string(1, c));
        }
    });
    Client http;
    http.limits.stall = std::chrono::milliseconds(1000);
    EXPECT_EQ(http.get(drip.base() + "/"), "abcdef");
}

TEST(HttpClient, EndsRepliesThatCostMoreThanTheyAreWorth) {
    RawServer endless(loopback::endlessChunks());
    RawServer trickle(loopback::trickle(100, 300));  // never silent long enough to stall
    // Says nothing at all after the request.
    RawServer silent([](const std::string&, int, RawServer& self) { self.pause(10'000); });

    struct Case {
        const char* what;
        RawServer& server;
        std::function<void(Client&)> limit;
        const char* message;
    };
    bool stop = false;
    // Each case sets its own limit. maxBody 1 << 20 is 1048576. The floor ends a reply that
    // delivers under 100 bytes per second. In the last case the progress hook sets stop, and
    // shouldStop then ends the transfer while the server stays silent.
    const Case cases[] = {
        {"endless body", endless, [](Client& h) { h.limits.maxBody = 1 << 20; }, "The reply is larger than 1048576 bytes."},
        {"trickle", trickle, [](Client& h) { h.limits.floorBytes = 100; h.limits.floorTime = std::chrono::milliseconds(1000); },
         "Read timed out: fewer than 100 bytes in 1 seconds."},
        {"stop box", silent, [&](Client& h) { h.shouldStop = [&] { return stop; }; h.onTransferProgress = [&](std::int64_t) { stop = true; }; },
         "Transfer stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Client http;
        c.limit(http);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(errorOf([&] { http.get(c.server.base() + "/"); }), c.message);
        // Each limit must end the call well before the slow servers would.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(HttpClient, EndsAFileTransferPastItsSizeLimit) {
    RawServer big([](const std::string&, int fd, RawServer&) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'y'));
    });
    Client http;
    char name[] = "/tmp/httpclient-limit-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    // The last argument caps the file's size: the transfer fails at 100000 bytes, and no more than
    // that reaches the file.
    EXPECT_EQ(errorOf([&] { http.getIntoFile(big.base() + "/", fd, 0, -1, 100000); }),
              "The reply is larger than 100000 bytes.");
    EXPECT_LE(::lseek(fd, 0, SEEK_END), 100000);
    ::close(fd);
    ::unlink(name);
}

TEST(HttpClient, EndsAConnectionAttemptAfterTheConnectLimit) {
    // A listener that never accepts, its queue filled by one waiting connection: the
    // next connection attempt gets no answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    Client http;
    http.limits.connect = std::chrono::milliseconds(1000);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    // 1000 ms appears as "1 seconds" in the message.
    EXPECT_EQ(errorOf([&] { http.get(url); }), "Connect timed out: no connection within 1 seconds.");
    ::close(filler);
    ::close(listener);
}

TEST(HttpClient, AnnouncesAndCountsEveryTransfer) {
    HttplibServer server;
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(300000, 'x'), "application/octet-stream");
    });
    server.start();
    Client http;
    std::vector<std::int64_t> begins, counts;
    http.onTransferBegin = [&](std::int64_t size) { begins.push_back(size); };
    http.onTransferProgress = [&](std::int64_t count) { counts.push_back(count); };
    http.get(server.base() + "/file");
    // onTransferBegin runs once with the announced size; progress counts never decrease and end at
    // the full length, matching transfer's totals.
    EXPECT_EQ(begins, std::vector<std::int64_t>{300000});
    ASSERT_FALSE(counts.empty());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), 300000);
    EXPECT_EQ(http.transfer.bytesExpected, 300000);
    EXPECT_EQ(http.transfer.bytesReceived, 300000);
}

TEST(HttpClient, RefusesARequestStartedFromItsOwnProgressHook) {
    HttplibServer server;
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'x'), "text/plain");
    });
    server.start();
    Client http;
    std::string nested;
    http.onTransferProgress = [&](std::int64_t) {
        // Only the first progress call tries the nested request, so nested records a single
        // outcome.
        if (nested.empty()) {
            try {
                http.get(server.base() + "/file");
                nested = "(no error)";
            } catch (const HttpError& e) {
                nested = e.what();
            }
        }
    };
    EXPECT_EQ(http.get(server.base() + "/file").size(), 1000u);
    // The nested get is refused with this message while the outer transfer still returns all 1000
    // bytes.
    EXPECT_EQ(nested, "Another transfer is under way.");
}
