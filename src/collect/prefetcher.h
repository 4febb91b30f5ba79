// The HTTP run's pages fetched ahead: while the article writer works on one article, the
// next articles' first pages and each arrived page's predicted next page are on their way.
#pragma once

#include "net/concurrentfetcher.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class RunPrefetcher {
public:
    // `links` are the link list's lines (blank ones are never fetched); `marker` the
    // next-page marker as the writer reads it, asked again for every prediction.
    // `concurrency` requests at most are in flight, as many per host.
    RunPrefetcher(HttpClient& http, int concurrency, std::vector<std::string> links,
                  std::function<std::string()> marker);

    // The page `pageNumber` (1 for the link itself) of the article of link `linkIndex`,
    // as the plain fetch would return it, or the fetch's HttpError thrown. A page that was
    // not predicted is fetched now. Earlier pages and articles are given up.
    // `whileWaiting` runs between waits of at most 100 ms.
    // `pageCounter` is the writer's page counter for that page.
    std::string fetch(int linkIndex, int pageNumber, const std::string& address, int pageCounter,
                      const std::function<void()>& whileWaiting);

private:
    using Key = std::pair<int, int>;  // link index, page number
    struct Slot {
        std::string address;
        ConcurrentFetcher::Id id = 0;
        int pageCounter = 1;     // the writer's page counter when it handles this page
        bool predicted = false;  // its own next page has been looked for
    };

    void dropBefore(const Key& key);
    void drop(std::map<Key, Slot>::iterator slot);
    void plan();
    Slot& want(const Key& key, const std::string& address, int pageCounter);
    bool hasRoom(int pages) const;

    ConcurrentFetcher m_fetcher;
    // Pages held at most, in flight, queued or arrived and not yet asked for: first pages fill
    // the window, next pages may fill it twice over.
    int m_window;
    std::vector<std::string> m_links;
    std::function<std::string()> m_marker;
    std::map<Key, Slot> m_slots;
    int m_nextLink = 0;  // the first link whose first page is not planned yet
    // Addresses of the article being worked and ahead, per link, so a page chain that
    // comes back to a page is not followed again.
    std::map<int, std::set<std::string>> m_chains;
};
