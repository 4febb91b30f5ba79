// The shared HTTP client on one libcurl easy handle.
#include "net/httpclient.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

// One request in flight: what it asked for and what the reply has told so far.
struct HttpExchange {
    HttpClient* client = nullptr;
    CURL* curl = nullptr;
    bool headOnly = false;
    std::string* body = nullptr;  // plain fetch
    int fd = -1;                  // file transfer
    std::int64_t offset = 0;      // where the body goes in the file
    std::int64_t rangeEnd = -1;
    std::int64_t maxBytes = 0;    // largest body kept (plain fetch) or file size; 0: none

    std::string statusLine;
    long status = 0;
    std::string contentRange;
    bool replyAccepted = false;  // a final 2xx reply has arrived; its body is kept
    std::int64_t written = 0;
    std::string failure;         // why a callback ended the transfer
    bool stalled = false;
    bool tooSlow = false;
    bool tooLarge = false;
    bool stopped = false;
    Clock::time_point lastByte = Clock::now();
    // The speed floor's current window, from the accepted reply's headers on: when it
    // began and the body bytes at that moment.
    bool bodyBegun = false;
    Clock::time_point floorStart;
    std::int64_t floorStartBytes = 0;
    std::exception_ptr hookError;
};

namespace {

const char* const kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
// curl keeps the result of a lookup this long; ours is not asked again sooner.
constexpr auto kNameKeptFor = std::chrono::seconds(60);

int systemResolver(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found) ::freeaddrinfo(found);
    return rc;
}

std::string secondsText(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "bytes 10-99/100" -> 10; -1 when the value is unreadable.
std::int64_t rangeStart(const std::string& contentRange) {
    const auto pos = contentRange.find("bytes");
    if (pos == std::string::npos) return -1;
    size_t i = pos + 5;
    while (i < contentRange.size() && contentRange[i] == ' ') ++i;
    std::int64_t value = 0;
    size_t digits = 0;
    for (; i < contentRange.size() && contentRange[i] >= '0' && contentRange[i] <= '9'; ++i, ++digits)
        value = value * 10 + (contentRange[i] - '0');
    return digits && i < contentRange.size() && contentRange[i] == '-' ? value : -1;
}

std::string trimLineEnd(const char* data, size_t size) {
    while (size > 0 && (data[size - 1] == '\r' || data[size - 1] == '\n')) --size;
    return std::string(data, size);
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

// A final 2xx reply's headers are complete: settle where its body goes and announce it.
bool acceptReply(HttpExchange& ex) {
    ex.replyAccepted = true;
    ex.bodyBegun = true;
    ex.floorStart = Clock::now();
    ex.floorStartBytes = 0;
    HttpClient& client = *ex.client;
    if (ex.fd >= 0 && ex.offset > 0) {
        if (ex.status == 206) {
            if (rangeStart(ex.contentRange) != ex.offset) {
                ex.failure = "The server sent another range than the one asked for:" + ex.contentRange;
                return false;
            }
        } else {
            // The server ignores the range and sends the whole file: start the file over.
            if (::ftruncate(ex.fd, 0) != 0) {
                ex.failure = std::string("Cannot write the file: ") + std::strerror(errno);
                return false;
            }
            ex.offset = 0;
            client.transfer.resumeOffset = 0;
        }
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(ex.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) client.transfer.bytesExpected = announced;
    if (client.onTransferBegin) {
        try {
            client.onTransferBegin(announced);
        } catch (...) {
            ex.hookError = std::current_exception();
            return false;
        }
    }
    return true;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<HttpExchange*>(user);
    const size_t n = size * count;
    ex.lastByte = Clock::now();
    const std::string line = trimLineEnd(data, n);
    if (startsWithNoCase(line, "HTTP/")) {
        ex.statusLine = line;
        ex.contentRange.clear();
    } else if (startsWithNoCase(line, "Content-Range:")) {
        ex.contentRange = line.substr(14);
    } else if (line.empty()) {
        // End of one reply's headers; a 1xx reply is followed by the real one.
        curl_easy_getinfo(ex.curl, CURLINFO_RESPONSE_CODE, &ex.status);
        if (ex.status >= 200 && ex.status < 300 && !ex.headOnly && !acceptReply(ex)) return 0;
    }
    return n;
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<HttpExchange*>(user);
    const size_t n = size * count;
    ex.lastByte = Clock::now();
    if (!ex.replyAccepted) return n;  // the body of an error reply is dropped
    const std::int64_t end = (ex.body ? 0 : ex.offset) + ex.written + std::int64_t(n);
    if (ex.maxBytes > 0 && end > ex.maxBytes) {
        ex.tooLarge = true;
        return 0;
    }
    if (ex.body) {
        ex.body->append(data, n);
        ex.written += std::int64_t(n);
    } else {
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(ex.fd, data + done, n - done, ex.offset + ex.written);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ex.failure = std::string("Cannot write the file: ") + std::strerror(w < 0 ? errno : ENOSPC);
                ex.client->transfer.bytesReceived = ex.written;
                return 0;
            }
            done += size_t(w);
            ex.written += w;
        }
    }
    ex.client->transfer.bytesReceived = ex.written;
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& ex = *static_cast<HttpExchange*>(user);
    HttpClient& client = *ex.client;
    const auto now = Clock::now();
    if (client.shouldStop && client.shouldStop()) {
        ex.stopped = true;
        return 1;
    }
    if (now - ex.lastByte > client.limits.stall) {
        ex.stalled = true;
        return 1;
    }
    // A reply that trickles (a byte now and then) never stalls; the floor ends it.
    const HttpLimits& limits = client.limits;
    if (ex.bodyBegun && limits.floorBytes > 0 && now - ex.floorStart >= limits.floorTime) {
        if (ex.written - ex.floorStartBytes < limits.floorBytes) {
            ex.tooSlow = true;
            return 1;
        }
        ex.floorStart = now;
        ex.floorStartBytes = ex.written;
    }
    if (client.onTransferProgress) {
        try {
            client.onTransferProgress(ex.written);
        } catch (...) {
            ex.hookError = std::current_exception();
            return 1;
        }
    }
    return 0;
}

}  // namespace

std::string encodeAddress(const std::string& url) {
    static const char* const kKept = "-._~:/?#[]@!$&'()*+,;=";
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    bool inQuery = false;
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // A second "?" means the same escaped, and some servers refuse it bare (an
        // address as the value of a query field).
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          (c != 0 && std::strchr(kKept, c) && !(c == '?' && inQuery)) ||
                          (c == '%' && i + 2 < url.size() && isHex(url[i + 1]) && isHex(url[i + 2]));
        if (c == '?') inQuery = true;
        if (c == '#') inQuery = false;
        if (kept) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

HttpClient::HttpClient() : resolver(systemResolver) {
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* c = globalInit == CURLE_OK ? curl_easy_init() : nullptr;
    if (!c) throw HttpError(HttpError::Kind::Transfer, "Cannot start the HTTP client.");
    m_curl = c;
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookies kept in memory and sent back
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");       // no proxy, whatever the environment says
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBodyBytes);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    headers = curl_slist_append(headers, "Content-Type: text/html");
    m_headers = headers;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
}

HttpClient::~HttpClient() {
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
    curl_slist_free_all(static_cast<curl_slist*>(m_headers));
}

std::string HttpClient::get(const std::string& url) {
    std::string body;
    HttpExchange ex;
    ex.body = &body;
    ex.maxBytes = limits.maxBody;
    perform(url, ex);
    return body;
}

std::int64_t HttpClient::head(const std::string& url) {
    HttpExchange ex;
    ex.headOnly = true;
    perform(url, ex);
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
}

void HttpClient::getIntoFile(const std::string& url, int fd, std::int64_t offset, std::int64_t rangeEnd,
                             std::int64_t maxBytes) {
    HttpExchange ex;
    ex.maxBytes = maxBytes;
    ex.fd = fd;
    ex.offset = offset;
    ex.rangeEnd = rangeEnd;
    transfer.resumeOffset = offset;
    perform(url, ex);
}

// A name the name service refuses is reported the way the callers expect; any other
// outcome lets curl try and speak for itself.
void HttpClient::checkName(const std::string& url) {
    CURLU* parsed = curl_url();
    std::string host;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_DEFAULT_SCHEME) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return;

    const auto now = Clock::now();
    const auto known = m_resolved.find(host);
    if (known != m_resolved.end() && now - known->second < kNameKeptFor) return;

    const int rc = resolver ? resolver(host) : 0;
    if (rc == 0) {
        if (m_resolved.size() > 256) m_resolved.clear();
        m_resolved[host] = now;
        return;
    }
    m_resolved.erase(host);
    if (rc == EAI_NONAME) throw HttpError(HttpError::Kind::HostNotFound, "Socket Error # 11001 Host not found.");
    if (rc == EAI_AGAIN || rc == EAI_NODATA || rc == EAI_ADDRFAMILY)
        throw HttpError(HttpError::Kind::NoAddressRecord, "Socket Error # 11004");
}

void HttpClient::perform(const std::string& url, HttpExchange& ex) {
    if (m_busy) throw HttpError(HttpError::Kind::Transfer, "Another transfer is under way.");
    m_busy = true;
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{m_busy};
    transfer.bytesReceived = 0;

    const std::string address = encodeAddress(url);
    checkName(address);

    CURL* c = static_cast<CURL*>(m_curl);
    ex.client = this;
    ex.curl = c;

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    if (ex.headOnly)
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    std::string range;
    if (ex.fd >= 0 && ex.offset > 0)
        range = std::to_string(ex.offset) + "-" + (ex.rangeEnd >= 0 ? std::to_string(ex.rangeEnd) : "");
    curl_easy_setopt(c, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);

    ex.lastByte = Clock::now();
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_RANGE, nullptr);

    if (ex.hookError) std::rethrow_exception(ex.hookError);
    if (rc != CURLE_OK) {
        if (ex.stopped) throw HttpError(HttpError::Kind::Stopped, "Transfer stopped.");
        if (ex.stalled)
            throw HttpError(HttpError::Kind::ReadTimeout,
                            "Read timed out: no data received for " + secondsText(limits.stall) + " seconds.");
        if (ex.tooSlow)
            throw HttpError(HttpError::Kind::ReadTimeout, "Read timed out: fewer than " +
                                                              std::to_string(limits.floorBytes) + " bytes in " +
                                                              secondsText(limits.floorTime) + " seconds.");
        if (ex.tooLarge)
            throw HttpError(HttpError::Kind::TooLarge,
                            "The reply is larger than " + std::to_string(ex.maxBytes) + " bytes.");
        if (!ex.failure.empty()) throw HttpError(HttpError::Kind::Transfer, ex.failure);
        // With no limit on the whole transfer, a time-out can only be the connection's.
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw HttpError(HttpError::Kind::ConnectTimeout,
                            "Connect timed out: no connection within " + secondsText(limits.connect) + " seconds.");
        throw HttpError(HttpError::Kind::Transfer, errorText[0] ? errorText : curl_easy_strerror(rc));
    }
    if (ex.status < 200 || ex.status >= 300)
        throw HttpError(HttpError::Kind::Status,
                        ex.statusLine.empty() ? "HTTP status " + std::to_string(ex.status) : ex.statusLine, ex.status);
}
