// The shared HTTP client on one libcurl easy handle.
#include "net/httpclient.h"

#include "base/bytes.h"
#include "net/exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

// Sent as the User-Agent header on every handle that setUpHandle prepares, so the client's own
// requests and the concurrent fetches look alike to a server.
const char* const kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
// curl keeps the result of a lookup this long; ours is not asked again sooner.
constexpr auto kNameKeptFor = std::chrono::seconds(60);
// The longest wait a Retry-After may ask for: a server cannot hold a run up for hours.
constexpr auto kLongestRetryDelay = std::chrono::seconds(120);

// Asks the system's name service about the host and keeps only its return code: 0 when the name
// resolves, otherwise an EAI_ code. The address list it finds is freed at once, since curl does
// its own lookup later.
int systemResolver(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found) ::freeaddrinfo(found);
    return rc;
}

// Formats a limit for the error texts, cut to tenths and not rounded: 30000 ms gives "30", 1500 ms
// gives "1.5" and 1250 ms gives "1.2".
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

// curl passes each header line with its CR LF still attached. Removing them lets an empty result
// mark the blank line that ends a reply's headers.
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
    // This only matters when a resumed file transfer asked for a range. A 206 must start exactly
    // at the offset asked for. Any other 2xx carries the whole file, so the file is emptied and
    // writing restarts at byte 0.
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
            if (ex.ownTransfer) client.transfer.resumeOffset = 0;
        }
    }
    // A concurrent fetch stops here. It leaves the shared transfer state alone and calls none of
    // the panel's hooks.
    if (!ex.ownTransfer) return true;
    curl_off_t announced = -1;
    curl_easy_getinfo(ex.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // Only a positive announced length replaces bytesExpected. A reply with no length (-1) leaves
    // the value from an earlier transfer in place.
    if (announced > 0) client.transfer.bytesExpected = announced;
    if (client.onTransferBegin) {
        // An exception must not pass through curl's C callback, so it is stored and rethrown by
        // settle once curl_easy_perform has returned.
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
    // A new status line begins a new reply, for example the final reply after a "100 Continue".
    // Clearing Content-Range and Retry-After here keeps values from the earlier reply from
    // carrying over.
    if (startsWithNoCase(line, "HTTP/")) {
        ex.statusLine = line;
        ex.contentRange.clear();
        ex.retryAfter.clear();
    } else if (startsWithNoCase(line, "Content-Range:")) {
        // The text after the colon is kept with its leading blank. rangeStart skips the blank, and
        // retryDelay trims the value.
        ex.contentRange = line.substr(14);
    } else if (startsWithNoCase(line, "Retry-After:")) {
        ex.retryAfter = line.substr(12);
    } else if (line.empty()) {
        // End of one reply's headers; a 1xx reply is followed by the real one.
        curl_easy_getinfo(ex.curl, CURLINFO_RESPONSE_CODE, &ex.status);
        // A HEAD reply or a non-2xx reply is never accepted, so its body bytes are dropped in
        // onBodyBytes. Returning 0 instead of n tells curl to end the transfer.
        if (ex.status >= 200 && ex.status < 300 && !ex.headOnly && !acceptReply(ex)) return 0;
    }
    return n;
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<HttpExchange*>(user);
    const size_t n = size * count;
    ex.lastByte = Clock::now();
    // Returning n keeps the transfer going, so an error reply still finishes normally. settle then
    // turns its status into the HttpError.
    if (!ex.replyAccepted) return n;  // the body of an error reply is dropped
    // For a file the limit is a file size, so the write offset counts toward it. With maxBytes
    // 100, offset 60, 30 bytes already written and 20 arriving, end is 110 and the transfer fails
    // as too large.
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
            // Each write goes to its absolute position, offset + written, so the file's own
            // position is never used. A write interrupted by a signal is retried.
            const ssize_t w = ::pwrite(ex.fd, data + done, n - done, ex.offset + ex.written);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write of zero bytes sets no errno, so it is reported as a full disk.
                ex.failure = std::string("Cannot write the file: ") + std::strerror(w < 0 ? errno : ENOSPC);
                if (ex.ownTransfer) ex.client->transfer.bytesReceived = ex.written;
                return 0;
            }
            done += size_t(w);
            ex.written += w;
        }
    }
    if (ex.ownTransfer) ex.client->transfer.bytesReceived = ex.written;
    return n;
}

// curl calls this often during every transfer. Any nonzero return aborts the transfer, and the
// flag set just before the return tells settle which failure to report.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& ex = *static_cast<HttpExchange*>(user);
    HttpClient& client = *ex.client;
    // The hook first: it keeps the window alive, so a stop box ticked just now is seen below.
    if (ex.ownTransfer && client.onTransferProgress) {
        try {
            client.onTransferProgress(ex.written);
        } catch (...) {
            ex.hookError = std::current_exception();
            return 1;
        }
    }
    const auto now = Clock::now();
    if (client.shouldStop && client.shouldStop()) {
        ex.stopped = true;
        return 1;
    }
    // lastByte is refreshed by every header line and body chunk, so only total silence longer than
    // limits.stall counts as a stall.
    if (now - ex.lastByte > client.limits.stall) {
        ex.stalled = true;
        return 1;
    }
    // A reply that trickles (a byte now and then) never stalls; the floor ends it.
    const HttpLimits& limits = client.limits;
    // With floorBytes 61440 and floorTime 60 s, a window that gains only 50000 body bytes ends the
    // transfer. A window that gains 61440 or more starts a new window from the current time and
    // byte count.
    if (ex.bodyBegun && limits.floorBytes > 0 && now - ex.floorStart >= limits.floorTime) {
        if (ex.written - ex.floorStartBytes < limits.floorBytes) {
            ex.tooSlow = true;
            return 1;
        }
        ex.floorStart = now;
        ex.floorStartBytes = ex.written;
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
        // A "?" after the fragment mark is legal again, so the query state ends at "#".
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

std::string resolveLink(const std::string& link, const std::string& pageAddress) {
    size_t schemeEnd = 0;
    // This scans a possible scheme name (letters, digits, "+", "-", "."). It only counts as a
    // scheme when a ":" follows and the name starts with a letter.
    while (schemeEnd < link.size() && (std::isalnum(static_cast<unsigned char>(link[schemeEnd])) ||
                                       link[schemeEnd] == '+' || link[schemeEnd] == '-' || link[schemeEnd] == '.'))
        ++schemeEnd;
    const bool ownScheme = schemeEnd > 0 && schemeEnd < link.size() && link[schemeEnd] == ':' &&
                           std::isalpha(static_cast<unsigned char>(link[0]));
    // "javascript:void(0)" and "mailto:x" come back unchanged. "HTTP:" matches without regard to
    // case and is resolved by curl.
    if (ownScheme && !startsWithNoCase(link, "http:") && !startsWithNoCase(link, "https:")) return link;
    // A fragment alone stays on the page itself (curl would drop the page's name).
    if (!link.empty() && link[0] == '#') return pageAddress.substr(0, pageAddress.find('#')) + link;
    CURLU* parsed = curl_url();
    std::string out = link;
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    // Both addresses are encoded first so that curl's parser accepts them. Setting the link after
    // the page address makes curl resolve it against the page. If either step fails, out keeps the
    // link unchanged.
    if (curl_url_set(parsed, CURLUPART_URL, encodeAddress(pageAddress).c_str(), flags) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_URL, encodeAddress(link).c_str(), flags) == CURLUE_OK) {
        char* whole = nullptr;
        if (curl_url_get(parsed, CURLUPART_URL, &whole, 0) == CURLUE_OK && whole) out = whole;
        curl_free(whole);
    }
    curl_url_cleanup(parsed);
    return out;
}

namespace exchange {

void setUpHandle(CURL* c, curl_slist* headers, CURLSH* share) {
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_SHARE, share);
    // An empty cookie file name starts curl's cookie engine without reading any file.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // cookies kept in memory and sent back
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");       // no proxy, whatever the environment says
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Progress must stay on, or onProgress never runs and the stop, stall and speed floor checks
    // would never fire.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBodyBytes);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    // curl does not copy this list, so m_headers must outlive the handle; the destructor frees it
    // after the handle.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
}

// The handle keeps pointers to ex and to its errorText, so ex must stay alive until the transfer
// ends and settle has run.
void aim(CURL* c, HttpExchange& ex, const std::string& address, const HttpLimits& limits) {
    ex.curl = c;
    ex.errorText[0] = '\0';
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, ex.errorText);
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    if (ex.headOnly)
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    std::string range;
    if (ex.fd >= 0 && ex.offset > 0)
        range = std::to_string(ex.offset) + "-" + (ex.rangeEnd >= 0 ? std::to_string(ex.rangeEnd) : "");
    curl_easy_setopt(c, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());  // curl copies it
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
    ex.lastByte = Clock::now();
}

void settle(HttpExchange& ex, CURLcode rc, const HttpLimits& limits) {
    // These options are cleared before anything is thrown, because errorText belongs to an
    // exchange that is about to go away.
    curl_easy_setopt(ex.curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(ex.curl, CURLOPT_RANGE, nullptr);
    // Flags set by the callbacks are checked before curl's own code. A callback that aborts the
    // transfer gets only a generic code from curl, and the flag names the real cause.
    if (ex.hookError) std::rethrow_exception(ex.hookError);
    if (rc != CURLE_OK) {
        if (ex.stopped) throw stopped();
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
        throw HttpError(HttpError::Kind::Transfer, ex.errorText[0] ? ex.errorText : curl_easy_strerror(rc));
    }
    // This runs only for a transfer that curl completed, HEAD included. A redirect is reported as
    // a status failure because redirects are not followed.
    if (ex.status < 200 || ex.status >= 300)
        throw HttpError(HttpError::Kind::Status,
                        ex.statusLine.empty() ? "HTTP status " + std::to_string(ex.status) : ex.statusLine, ex.status);
}

HttpError stopped() { return HttpError(HttpError::Kind::Stopped, "Transfer stopped."); }

std::chrono::milliseconds retryDelay(const HttpExchange& ex) {
    using std::chrono::milliseconds;
    // Retry-After counts only on 429 and 503 replies. It is either a number of seconds or an HTTP
    // date.
    if (ex.status != 429 && ex.status != 503) return milliseconds(0);
    const std::string value = bytes::trim(ex.retryAfter);
    if (value.empty()) return milliseconds(0);
    long long seconds = 0;
    if (value.find_first_not_of("0123456789") == std::string::npos) {
        // More than six digits is capped at 1000000 so that stoll cannot overflow. The cap is then
        // cut to kLongestRetryDelay, so "30" waits 30 s and "9999999" waits 120 s.
        seconds = value.size() > 6 ? 1'000'000 : std::stoll(value);
    } else {
        const time_t when = curl_getdate(value.c_str(), nullptr);  // an HTTP date
        if (when < 0) return milliseconds(0);
        // A date is turned into a delay from the current wall-clock time. A date that has already
        // passed gives zero below.
        seconds = (long long)(when - std::time(nullptr));
    }
    if (seconds <= 0) return milliseconds(0);
    return std::min<milliseconds>(std::chrono::seconds(seconds), kLongestRetryDelay);
}

std::string hostOf(const std::string& address) {
    CURLU* parsed = curl_url();
    std::string host;
    // CURLU_DEFAULT_SCHEME lets an address without a scheme still yield its host.
    if (curl_url_set(parsed, CURLUPART_URL, address.c_str(), CURLU_DEFAULT_SCHEME) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    // An IPv6 host comes back as "[::1]" and is stored as "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return bytes::lowerAscii(host);
}

}  // namespace exchange

HttpClient::HttpClient() : resolver(systemResolver) {
    // A function-local static runs curl_global_init once per process, however many clients are
    // built. A failure is kept and makes every later construction throw.
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* c = globalInit == CURLE_OK ? curl_easy_init() : nullptr;
    CURLSH* share = c ? curl_share_init() : nullptr;
    if (!share) {
        curl_easy_cleanup(c);
        throw HttpError(HttpError::Kind::Transfer, "Cannot start the HTTP client.");
    }
    // One thread uses the client and its concurrent fetches, so the share needs no locks.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // Sharing DNS lets the concurrent fetches reuse lookups this handle has made.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    m_share = share;
    m_curl = c;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    headers = curl_slist_append(headers, "Content-Type: text/html");
    m_headers = headers;
    exchange::setUpHandle(c, headers, share);
}

HttpClient::~HttpClient() {
    // The easy handle is cleaned up first, since it still uses the share.
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
    curl_share_cleanup(static_cast<CURLSH*>(m_share));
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
    // The length is read from the handle after a transfer that settle accepted. It stays -1 when
    // the reply announced none.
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
    // The offset is recorded before the request starts, so the panel sees it even when the
    // transfer fails before any reply. acceptReply sets it to 0 when the server sends the whole
    // file.
    transfer.resumeOffset = offset;
    perform(url, ex);
}

// A name the name service refuses is reported the way the callers expect; any other
// outcome lets curl try and speak for itself.
void HttpClient::checkName(const std::string& address) {
    const std::string host = exchange::hostOf(address);
    if (host.empty()) return;

    const auto now = Clock::now();
    const auto known = m_resolved.find(host);
    // A host resolved within the last 60 seconds is not asked again. A host that failed is never
    // cached, because its entry is erased below.
    if (known != m_resolved.end() && now - known->second < kNameKeptFor) return;

    const int rc = resolver ? resolver(host) : 0;
    if (rc == 0) {
        // Once more than 256 hosts are remembered, the whole map is dropped instead of being
        // trimmed.
        if (m_resolved.size() > 256) m_resolved.clear();
        m_resolved[host] = now;
        return;
    }
    m_resolved.erase(host);
    if (rc == EAI_NONAME) throw HttpError(HttpError::Kind::HostNotFound, "Socket Error # 11001 Host not found.");
    // Any other nonzero code returns without throwing, leaving curl to try the name itself and
    // report its own error.
    if (rc == EAI_AGAIN || rc == EAI_NODATA || rc == EAI_ADDRFAMILY)
        throw HttpError(HttpError::Kind::NoAddressRecord, "Socket Error # 11004");
}

void HttpClient::holdHost(const std::string& host, std::chrono::milliseconds delay) {
    if (delay.count() <= 0 || host.empty()) return;
    const auto until = Clock::now() + delay;
    auto& held = m_heldHosts[host];
    // A new delay never shortens a hold that is already in place; the later of the two times is
    // kept.
    if (held < until) held = until;
}

Clock::time_point HttpClient::hostFreeAt(const std::string& host) {
    const auto held = m_heldHosts.find(host);
    // A default time point is the steady clock's epoch, so callers comparing it with now treat the
    // host as free.
    if (held == m_heldHosts.end()) return {};
    if (held->second <= Clock::now()) {
        m_heldHosts.erase(held);
        return {};
    }
    return held->second;
}

void HttpClient::perform(const std::string& url, HttpExchange& ex) {
    // The hooks process window events and so could start another request during this one. Such a
    // nested call fails here instead of reusing the handle mid-transfer. Release clears the flag
    // on every exit, throws included.
    if (m_busy) throw HttpError(HttpError::Kind::Transfer, "Another transfer is under way.");
    m_busy = true;
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{m_busy};
    transfer.bytesReceived = 0;

    const std::string address = encodeAddress(url);
    checkName(address);
    const std::string host = exchange::hostOf(address);
    // A host that asked for a pause (Retry-After) gets it; the window stays alive meanwhile.
    while (hostFreeAt(host) > Clock::now()) {
        if (onTransferProgress) onTransferProgress(0);
        if (shouldStop && shouldStop()) throw exchange::stopped();
        // The sleep is at most 100 ms so the progress hook and the stop check keep running during
        // a long hold.
        std::this_thread::sleep_for(std::min<Clock::duration>(hostFreeAt(host) - Clock::now(), std::chrono::milliseconds(100)));
    }

    CURL* c = static_cast<CURL*>(m_curl);
    ex.client = this;
    exchange::aim(c, ex, address, limits);
    const CURLcode rc = curl_easy_perform(c);
    // The hold is recorded before settle, because settle throws for the very 429 or 503 replies
    // that carry Retry-After.
    holdHost(host, exchange::retryDelay(ex));
    exchange::settle(ex, rc, limits);
}
