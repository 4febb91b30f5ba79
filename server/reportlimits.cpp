// What rule reports may cost: how many one client may send, and how far reports.log grows
// before it is rotated.
#include "reportlimits.h"

#include <algorithm>
#include <system_error>

namespace {

// Clients remembered at most; a full bucket is forgotten first, as it says nothing.
const size_t kMaxClients = 65536;

}  // namespace

bool ReportRate::allow(const std::string& client, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_lock);
    const double perSecond = 1.0 / double(m_interval.count());
    if (m_buckets.size() >= kMaxClients && !m_buckets.count(client)) {
        std::erase_if(m_buckets, [&](const auto& entry) {
            const double seconds = std::chrono::duration<double>(now - entry.second.updated).count();
            return entry.second.reports + seconds * perSecond >= m_burst;
        });
        if (m_buckets.size() >= kMaxClients) m_buckets.clear();
    }
    auto [it, added] = m_buckets.try_emplace(client, Bucket{m_burst, now});
    Bucket& bucket = it->second;
    const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
    bucket.reports = std::min(m_burst, bucket.reports + seconds * perSecond);
    bucket.updated = now;
    if (bucket.reports < 1.0) return false;
    bucket.reports -= 1.0;
    return true;
}

void rotateReportLog(const std::filesystem::path& log, size_t incoming, size_t maxBytes, int keep) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(log, ec);
    if (ec || size + incoming <= maxBytes || size == 0) return;
    const auto numbered = [&](int n) { return std::filesystem::path(log.string() + "." + std::to_string(n)); };
    std::filesystem::remove(numbered(keep), ec);
    for (int n = keep - 1; n >= 1; --n) std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    std::filesystem::rename(log, numbered(1), ec);
}
