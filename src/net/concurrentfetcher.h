// Plain fetches with several requests in flight at once (libcurl's multi interface), made
// exactly as the shared client makes its own: same headers, cookies, limits and error texts.
#pragma once

#include "net/httpclient.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ConcurrentFetcher {
public:
    using Id = std::uint64_t;

    // At most maxInFlight requests at once, at most maxPerHost of them to one host; a host
    // held by a Retry-After gets none until its time has come. Stops with the client's
    // shouldStop.
    ConcurrentFetcher(HttpClient& client, int maxInFlight, int maxPerHost);
    ~ConcurrentFetcher();
    ConcurrentFetcher(const ConcurrentFetcher&) = delete;
    ConcurrentFetcher& operator=(const ConcurrentFetcher&) = delete;

    // Queues a fetch of the address. Queued fetches start lowest `order` first.
    Id add(const std::string& url, std::uint64_t order);
    // Forgets a fetch, ending its transfer when it is under way.
    void cancel(Id id);
    bool finished(Id id) const;
    // The body of a fetch that finished well, left in place; null otherwise.
    const std::string* peek(Id id) const;
    // The body of a finished fetch, or its HttpError thrown; the fetch is forgotten.
    std::string take(Id id);

    // Starts what may start, moves every transfer on, and waits at most `wait` for news.
    void pump(std::chrono::milliseconds wait);

    int inFlight() const { return m_inFlight; }
    // Bytes of finished bodies not yet taken.
    std::int64_t heldBytes() const { return m_heldBytes; }

private:
    struct Fetch;
    void startQueued();
    bool start(Fetch& fetch);
    void collectFinished();
    void finish(Fetch& fetch, int curlCode);
    void release(Fetch& fetch);

    HttpClient& m_client;
    int m_maxInFlight;
    int m_maxPerHost;
    void* m_multi = nullptr;
    std::vector<void*> m_idleHandles;
    std::map<Id, std::unique_ptr<Fetch>> m_fetches;
    std::set<std::pair<std::uint64_t, Id>> m_queue;  // (order, id) of fetches not started
    std::map<std::string, int> m_perHost;
    int m_inFlight = 0;
    std::int64_t m_heldBytes = 0;
    Id m_nextId = 1;
};
