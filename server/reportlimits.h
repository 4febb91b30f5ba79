// What rule reports may cost: how many one client may send, and how far reports.log grows
// before it is rotated.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

// A bucket per client address: `burst` reports at once, then one per `interval`.
class ReportRate {
public:
    using Clock = std::chrono::steady_clock;

    ReportRate(size_t burst, std::chrono::seconds interval) : m_burst(double(burst)), m_interval(interval) {}

    // True when `client` may send one more report now, which is then counted.
    bool allow(const std::string& client, Clock::time_point now = Clock::now());
    std::chrono::seconds interval() const { return m_interval; }

private:
    struct Bucket {
        double reports;  // reports it may still send
        Clock::time_point updated;
    };
    double m_burst;
    std::chrono::seconds m_interval;
    std::mutex m_lock;
    std::unordered_map<std::string, Bucket> m_buckets;
};

// Called before `incoming` bytes are appended to `log`: when they would take it past
// `maxBytes`, it becomes log.1, log.1 becomes log.2 and so on; the one past `keep` goes.
void rotateReportLog(const std::filesystem::path& log, size_t incoming, size_t maxBytes, int keep);
