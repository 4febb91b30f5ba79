// The one shared HTTP client: plain fetch into a byte string, HEAD, GET into a file with
// resumption, cookies, time limits and the transfer hooks of the upgrade panel.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

// Every failure of a request: a kind that callers test, and the message users read (the
// texts are the program's own and stay as they are).
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        HostNotFound,     // "Socket Error # 11001 Host not found.": the name does not exist
        NoAddressRecord,  // "Socket Error # 11004": no name service, or no address for the name
        Status,           // a reply status outside 2xx; the message is the status line ("HTTP/1.1 404 Not Found")
        ConnectTimeout,   // no connection within the connect limit
        ReadTimeout,      // no byte of the reply within the stall limit, or slower than the speed floor
        TooLarge,         // the reply body is larger than the size limit
        Stopped,          // the caller's stop check asked to end the transfer
        Transfer,         // anything else: curl's own text, a range or file write that failed
    };

    HttpError(Kind kind, const std::string& message, long status = 0)
        : std::runtime_error(message), m_kind(kind), m_status(status) {}

    Kind kind() const { return m_kind; }
    // The reply's status code for Kind::Status, else 0.
    long status() const { return m_status; }

private:
    Kind m_kind;
    long m_status;
};

// A transfer that shows no sign of life, crawls below the speed floor or grows past the
// size limit is ended; a slow one that makes real progress is not.
struct HttpLimits {
    std::chrono::milliseconds connect{30'000};  // to open the connection
    std::chrono::milliseconds stall{120'000};   // without a single byte of the reply
    // The speed floor: once the reply has begun, fewer than floorBytes body bytes within
    // any floorTime ends the transfer as a stall does. 0 bytes: no floor.
    std::int64_t floorBytes = 60 * 1024;
    std::chrono::milliseconds floorTime{60'000};
    // The largest reply body the plain fetch keeps; a larger one fails. 0: no limit.
    std::int64_t maxBody = 32 * 1024 * 1024;
};

// The file transfer under way, read by the upgrade panel's progress display.
struct TransferState {
    std::int64_t resumeOffset = 0;   // where the current transfer starts writing; 0 for a fresh one
    std::int64_t bytesReceived = 0;  // reply body bytes of the current request so far
    std::int64_t bytesExpected = 0;  // the last size greater than 0 announced at a transfer start
};

struct HttpExchange;  // one request in flight (httpclient.cpp)

class HttpClient {
public:
    // What the name service answers for a host: 0 or a getaddrinfo error code (EAI_...).
    using Resolver = std::function<int(const std::string& host)>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The plain fetch: the reply body, bytes unchanged. Throws HttpError on any failure,
    // a reply status outside 2xx included (redirects are not followed).
    std::string get(const std::string& url);

    // HEAD: the content length the reply announces, or -1 when it announces none.
    std::int64_t head(const std::string& url);

    // GETs the address into the open file `fd`, writing from byte `offset` on. With an
    // offset above 0 it asks for the bytes offset..rangeEnd (rangeEnd < 0: to the end);
    // a server that answers with the whole file instead has the file started over from
    // byte 0. `transfer` tells how far it got, also after a failure.
    // maxBytes > 0 fails the transfer once the file would grow past it.
    void getIntoFile(const std::string& url, int fd, std::int64_t offset, std::int64_t rangeEnd,
                     std::int64_t maxBytes = 0);

    TransferState transfer;
    HttpLimits limits;
    Resolver resolver;  // the system's getaddrinfo unless a test puts its own

    // Transfer begins (a GET's reply has arrived): the size it announces, -1 when none.
    // Transfer progresses: body bytes of this request so far; called often during every
    // request, HEAD included, also while waiting, so the window processes its events there.
    std::function<void(std::int64_t announced)> onTransferBegin;
    std::function<void(std::int64_t received)> onTransferProgress;
    // Asked at least once a second during every request, after the progress hook; true
    // ends the transfer with Kind::Stopped (the collection's stop box).
    std::function<bool()> shouldStop;

private:
    friend class ConcurrentFetcher;  // shares the handle setup, cookies, names and held hosts
    void perform(const std::string& url, HttpExchange& exchange);
    // Throws the name service's refusal of the address's host.
    void checkName(const std::string& address);
    // A host that answered 429 or 503 with Retry-After gets no request before the delay is over.
    void holdHost(const std::string& host, std::chrono::milliseconds delay);
    // When the host may be asked again; a time in the past when it may now.
    std::chrono::steady_clock::time_point hostFreeAt(const std::string& host);

    void* m_curl = nullptr;     // one easy handle, so connections and cookies are kept
    void* m_headers = nullptr;  // the fixed request headers
    void* m_share = nullptr;    // cookies and names shared with the concurrent fetches
    bool m_busy = false;
    std::map<std::string, std::chrono::steady_clock::time_point> m_resolved;   // host -> last good lookup
    std::map<std::string, std::chrono::steady_clock::time_point> m_heldHosts;  // host -> no request before
};

// Percent-encodes the bytes that may not stand in an address (blanks, controls, bytes
// above 127, marks such as < > " { } | \ ^ `, a "%" that starts no escape, a "?" after
// the first) and keeps every other byte, so an address that is already valid passes
// unchanged and a value appended unencoded reaches the server as it was.
std::string encodeAddress(const std::string& url);

// A link of a page made absolute against the page's address as a browser does it (dot
// segments removed, "//", "/", "?" and "#" forms); a link with a scheme of its own
// ("javascript:...") stays as it is, and so does one that cannot be read as an address.
std::string resolveLink(const std::string& link, const std::string& pageAddress);
