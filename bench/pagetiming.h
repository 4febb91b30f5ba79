// Timing a program's work over a folder of saved pages, shared by findbench and writerbench.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

#include <time.h>

namespace pagetiming {

// Each page is run this many times and its median round taken, then the median page.
constexpr int kRounds = 3;

// Processor time of this process in milliseconds: the other programs of a shared machine
// do not count, as they do not in the Python figure beside it (time.process_time).
inline double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Every *.html and *.htm below `folder`, absolute and sorted; empty when there are none.
inline std::vector<std::filesystem::path> savedPages(const char* folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> pages;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file() && (e.path().extension() == ".html" || e.path().extension() == ".htm"))
            pages.push_back(fs::absolute(e.path()));
    if (ec) return {};
    std::sort(pages.begin(), pages.end());
    return pages;
}

// The median over the pages of each page's median round of `run(page, pageIndex, round)`;
// `load(pageIndex)` gives the page, outside the time. One page is held at a time.
template <typename Load, typename Run>
double msPerPage(size_t pageCount, Load load, Run run) {
    std::vector<double> perPage;
    for (size_t n = 0; n < pageCount; ++n) {
        const auto page = load(n);
        std::vector<double> took;
        for (int round = 0; round < kRounds; ++round) {
            const double start = cpuMs();
            run(page, n, round);
            took.push_back(cpuMs() - start);
        }
        perPage.push_back(median(took));
    }
    return median(perPage);
}

}  // namespace pagetiming
