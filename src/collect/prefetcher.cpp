// The run's lookahead: which pages to fetch ahead, in the order the writer will ask for them.
#include "collect/prefetcher.h"

#include "base/bytes.h"
#include "base/listtext.h"
#include "extract/articlewriter.h"

#include <chrono>

namespace {

// Arrived pages waiting for the writer never hold more than this; a run of huge pages
// then fetches little ahead.
constexpr std::int64_t kMaxHeldBytes = 64 * 1024 * 1024;
constexpr std::chrono::milliseconds kLongestWait{100};

std::uint64_t orderOf(int linkIndex, int pageNumber) {
    static_assert(kMaxPagesPerArticle < 1024);
    return std::uint64_t(linkIndex) * 1024 + std::uint64_t(pageNumber);
}

}  // namespace

RunPrefetcher::RunPrefetcher(HttpClient& http, int concurrency, std::vector<std::string> links,
                             std::function<std::string()> marker)
    : m_fetcher(http, concurrency, concurrency), m_window(2 * std::max(1, concurrency)), m_links(std::move(links)),
      m_marker(std::move(marker)) {}

bool RunPrefetcher::hasRoom(int pages) const {
    return int(m_slots.size()) < pages && m_fetcher.heldBytes() < kMaxHeldBytes;
}

void RunPrefetcher::drop(std::map<Key, Slot>::iterator slot) {
    m_fetcher.cancel(slot->second.id);
    m_slots.erase(slot);
}

void RunPrefetcher::dropBefore(const Key& key) {
    while (!m_slots.empty() && m_slots.begin()->first < key) drop(m_slots.begin());
    while (!m_chains.empty() && m_chains.begin()->first < key.first) m_chains.erase(m_chains.begin());
}

RunPrefetcher::Slot& RunPrefetcher::want(const Key& key, const std::string& address, int pageCounter) {
    Slot& slot = m_slots[key];
    slot.address = address;
    slot.pageCounter = pageCounter;
    slot.id = m_fetcher.add(address, orderOf(key.first, key.second));
    m_chains[key.first].insert(bytes::lowerAscii(address));
    return slot;
}

// Arrived pages get their next page predicted (earliest first: the writer needs those
// soonest), then the next links' first pages fill what room is left.
void RunPrefetcher::plan() {
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        Slot& slot = it->second;
        if (slot.predicted || !m_fetcher.finished(slot.id)) continue;
        const std::string* page = m_fetcher.peek(slot.id);
        const auto& [link, number] = it->first;
        if (!page || number + 1 > int(kMaxPagesPerArticle) || m_slots.contains({link, number + 1})) {
            slot.predicted = true;
            continue;
        }
        // Next pages may fill the window twice over: first pages filling it would otherwise
        // hold them back until the writer took a page, and the fetch would run below N.
        if (!hasRoom(2 * m_window)) return;
        const NextPage next = predictNextPage(m_marker(), slot.address, slot.pageCounter, *page);
        slot.predicted = true;
        if (next.address.empty() || m_chains[link].contains(bytes::lowerAscii(next.address))) continue;
        want({link, number + 1}, next.address, next.pageCounter + 1);
    }
    while (hasRoom(m_window) && m_nextLink < int(m_links.size())) {
        const int link = m_nextLink++;
        if (!isBlankLine(m_links[size_t(link)])) want({link, 1}, m_links[size_t(link)], 1);
    }
}

std::string RunPrefetcher::fetch(int linkIndex, int pageNumber, const std::string& address, int pageCounter,
                                 const std::function<void()>& whileWaiting) {
    const Key key{linkIndex, pageNumber};
    dropBefore(key);
    auto found = m_slots.find(key);
    if (found != m_slots.end() && found->second.address != address) {
        // A wrong guess: this page and every guess that followed from it go.
        while (found != m_slots.end() && found->first.first == linkIndex) found = (drop(found), m_slots.lower_bound(key));
        m_chains.erase(linkIndex);
        found = m_slots.end();
    }
    if (found == m_slots.end()) {
        want(key, address, pageCounter);
        found = m_slots.find(key);
    }
    if (m_nextLink <= linkIndex) m_nextLink = linkIndex + 1;

    const ConcurrentFetcher::Id id = found->second.id;
    m_fetcher.pump(std::chrono::milliseconds(0));
    plan();
    while (!m_fetcher.finished(id)) {
        m_fetcher.pump(kLongestWait);
        plan();
        if (whileWaiting) whileWaiting();
    }
    plan();  // its own next page is asked for before the page is handed over
    m_slots.erase(key);
    std::string page = m_fetcher.take(id);
    plan();
    // What was just planned goes on the wire now, not when the writer next asks for a page.
    m_fetcher.pump(std::chrono::milliseconds(0));
    return page;
}
