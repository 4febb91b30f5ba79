// Concurrent plain fetches on one curl multi handle, sharing the client's setup and cookies.
#include "net/concurrentfetcher.h"

#include "net/exchange.h"

#include <curl/curl.h>

#include <algorithm>

using Clock = std::chrono::steady_clock;

// One requested address from add until take or cancel. It waits in the queue under (order, id), is
// under way while it holds a curl handle, and once done keeps either its body or its error.
struct ConcurrentFetcher::Fetch {
    Id id = 0;
    std::string url;
    std::uint64_t order = 0;
    std::string host;
    CURL* handle = nullptr;  // while under way
    HttpExchange exchange;
    std::string body;
    std::exception_ptr error;
    bool done = false;
};

// Both limits are raised to at least 1, so a zero or negative argument still lets one fetch run in
// all and one per host.
ConcurrentFetcher::ConcurrentFetcher(HttpClient& client, int maxInFlight, int maxPerHost)
    : m_client(client), m_maxInFlight(std::max(1, maxInFlight)), m_maxPerHost(std::max(1, maxPerHost)) {
    CURLM* multi = curl_multi_init();
    if (!multi) throw HttpError(HttpError::Kind::Transfer, "Cannot start the HTTP client.");
    // Connections stay open for the next request to the same host.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(m_maxInFlight) * 2);
    m_multi = multi;
}

ConcurrentFetcher::~ConcurrentFetcher() {
    // Releasing the fetches still under way puts their handles on the idle list, so the next loop
    // cleans them up with the rest before the multi handle goes.
    for (auto& [id, fetch] : m_fetches) release(*fetch);
    for (void* handle : m_idleHandles) curl_easy_cleanup(static_cast<CURL*>(handle));
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

// Nothing starts here; the fetch waits in the queue until pump calls startQueued. Ids count up
// from m_nextId, so each add gets a new one.
ConcurrentFetcher::Id ConcurrentFetcher::add(const std::string& url, std::uint64_t order) {
    auto fetch = std::make_unique<Fetch>();
    fetch->id = m_nextId++;
    fetch->url = url;
    fetch->order = order;
    const Id id = fetch->id;
    m_queue.insert({order, id});
    m_fetches[id] = std::move(fetch);
    return id;
}

// An unknown id is ignored. A finished fetch takes its body out of the held-byte count; an
// unfinished one leaves the queue or the multi handle.
void ConcurrentFetcher::cancel(Id id) {
    const auto found = m_fetches.find(id);
    if (found == m_fetches.end()) return;
    Fetch& fetch = *found->second;
    m_queue.erase({fetch.order, id});
    if (fetch.done) m_heldBytes -= std::int64_t(fetch.body.size());
    release(fetch);
    m_fetches.erase(found);
}

// An id that is not held (taken, cancelled or never given) reads as finished, so a loop polling it
// ends.
bool ConcurrentFetcher::finished(Id id) const {
    const auto found = m_fetches.find(id);
    return found == m_fetches.end() || found->second->done;
}

// Null while unfinished or when it failed; otherwise the kept body, until take or cancel of this
// id.
const std::string* ConcurrentFetcher::peek(Id id) const {
    const auto found = m_fetches.find(id);
    if (found == m_fetches.end() || !found->second->done || found->second->error) return nullptr;
    return &found->second->body;
}

// The fetch is removed before its error is rethrown, so a failure throws once and the id then
// reads as finished.
std::string ConcurrentFetcher::take(Id id) {
    const auto found = m_fetches.find(id);
    if (found == m_fetches.end() || !found->second->done)
        throw HttpError(HttpError::Kind::Transfer, "The fetch is not finished.");
    std::unique_ptr<Fetch> fetch = std::move(found->second);
    m_fetches.erase(found);
    m_heldBytes -= std::int64_t(fetch->body.size());
    if (fetch->error) std::rethrow_exception(fetch->error);
    return std::move(fetch->body);
}

// Starting again after each collect refills the slots that finished fetches freed. With a positive
// wait, one poll of up to that many milliseconds is followed by the same round.
void ConcurrentFetcher::pump(std::chrono::milliseconds wait) {
    CURLM* multi = static_cast<CURLM*>(m_multi);
    // Once stopped, nothing new starts: queued fetches end as a stopped transfer does, and
    // those under way end at their next progress call.
    if (m_client.shouldStop && m_client.shouldStop()) {
        // They hold no handle, so they only need marking done; take then throws the stopped error.
        for (const auto& [order, id] : m_queue) {
            Fetch& fetch = *m_fetches.at(id);
            fetch.error = std::make_exception_ptr(exchange::stopped());
            fetch.done = true;
        }
        m_queue.clear();
    }
    startQueued();
    int running = 0;
    curl_multi_perform(multi, &running);
    collectFinished();
    startQueued();
    if (wait.count() <= 0) return;
    // With nothing under way (a host held by Retry-After) this only waits.
    curl_multi_poll(multi, nullptr, 0, int(wait.count()), nullptr);
    curl_multi_perform(multi, &running);
    collectFinished();
    startQueued();
}

void ConcurrentFetcher::startQueued() {
    const auto now = Clock::now();
    // A fetch whose host is at its limit or still held stays queued in place while later ones for
    // other hosts may start; the walk ends when the in-flight limit is reached.
    for (auto next = m_queue.begin(); next != m_queue.end() && m_inFlight < m_maxInFlight;) {
        Fetch& fetch = *m_fetches.at(next->second);
        if (fetch.host.empty()) fetch.host = exchange::hostOf(encodeAddress(fetch.url));
        if (m_perHost[fetch.host] >= m_maxPerHost || m_client.hostFreeAt(fetch.host) > now) {
            ++next;
            continue;
        }
        next = m_queue.erase(next);
        if (!start(fetch)) {
            fetch.done = true;  // refused before it began (the name service); the error is kept
        }
    }
}

// False when the name check or a new handle fails, with the error kept and no counter or handle
// touched. Idle handles keep the setup from when they were made, so only new ones get setUpHandle.
bool ConcurrentFetcher::start(Fetch& fetch) {
    const std::string address = encodeAddress(fetch.url);
    try {
        m_client.checkName(address);
    } catch (...) {
        fetch.error = std::current_exception();
        return false;
    }
    CURL* handle = nullptr;
    if (!m_idleHandles.empty()) {
        handle = static_cast<CURL*>(m_idleHandles.back());
        m_idleHandles.pop_back();
    } else {
        handle = curl_easy_init();
        if (!handle) {
            fetch.error = std::make_exception_ptr(HttpError(HttpError::Kind::Transfer, "Cannot start the HTTP client."));
            return false;
        }
        exchange::setUpHandle(handle, static_cast<curl_slist*>(m_client.m_headers), static_cast<CURLSH*>(m_client.m_share));
    }
    HttpExchange& ex = fetch.exchange;
    ex.client = &m_client;
    ex.ownTransfer = false;
    ex.body = &fetch.body;
    ex.maxBytes = m_client.limits.maxBody;
    exchange::aim(handle, ex, address, m_client.limits);
    // CURLOPT_PRIVATE lets collectFinished map curl's finished handle back to this fetch.
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &fetch);
    fetch.handle = handle;
    curl_multi_add_handle(static_cast<CURLM*>(m_multi), handle);
    ++m_inFlight;
    ++m_perHost[fetch.host];
    return true;
}

void ConcurrentFetcher::collectFinished() {
    CURLM* multi = static_cast<CURLM*>(m_multi);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Fetch* fetch = nullptr;
        // A handle whose private pointer was cleared by release gives null and is skipped.
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &fetch);
        if (fetch) finish(*fetch, message->data.result);
    }
}

void ConcurrentFetcher::finish(Fetch& fetch, int curlCode) {
    // The host is held before settle, so its delay applies even when settle throws.
    m_client.holdHost(fetch.host, exchange::retryDelay(fetch.exchange));
    try {
        exchange::settle(fetch.exchange, CURLcode(curlCode), m_client.limits);
    } catch (...) {
        fetch.error = std::current_exception();
        // A failed fetch keeps no body, so only good bodies add to the held bytes below.
        fetch.body.clear();
    }
    release(fetch);
    fetch.done = true;
    m_heldBytes += std::int64_t(fetch.body.size());
}

// Counters are lowered only when a handle is attached, which keeps them matched with the raises in
// start; the handle is kept for reuse, not cleaned up.
void ConcurrentFetcher::release(Fetch& fetch) {
    if (!fetch.handle) return;
    curl_multi_remove_handle(static_cast<CURLM*>(m_multi), fetch.handle);
    curl_easy_setopt(fetch.handle, CURLOPT_PRIVATE, nullptr);
    m_idleHandles.push_back(fetch.handle);
    fetch.handle = nullptr;
    --m_inFlight;
    --m_perHost[fetch.host];
}
