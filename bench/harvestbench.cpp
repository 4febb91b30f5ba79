// harvestbench: a list page of 5,000 links harvested over a link list of 50,000 lines,
// for new links, exact duplicates and duplicates contained in longer listed addresses.
#include "collect/harvest.h"
#include "state/appcontext.h"

#include "fakebrowser.h"
#include "quiethost.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kListLines = 50'000;
constexpr int kPageLinks = 5'000;

std::string address(int n, const char* ext) {
    return "http://www.example.com/news/2024/03/content_" + std::to_string(n) + ext;
}

}  // namespace

int main() {
    std::string list;
    // The list holds only even numbers from 1,000,000 to 1,099,998, one per CRLF line; for
    // example, i = 3 gives content_1000006.html.
    for (int i = 0; i < kListLines; ++i) list += address(1'000'000 + 2 * i, ".html") + "\r\n";

    struct Scenario { const char* name; int (*pick)(std::mt19937&); const char* ext; };
    // Each scenario draws page link numbers in its own way. New links start at 3,000,000, so they
    // never meet a listed one. The other two draw a listed number, and the last gives it ".htm",
    // which makes it a prefix of the listed ".html" address.
    const Scenario scenarios[] = {
        {"new links", [](std::mt19937& r) { return 3'000'000 + int(r() % 1'000'000); }, ".html"},
        {"exact duplicates", [](std::mt19937& r) { return 1'000'000 + 2 * int(r() % kListLines); }, ".html"},
        {"contained in a listed address", [](std::mt19937& r) { return 1'000'000 + 2 * int(r() % kListLines); }, ".htm"},
    };
    std::printf("harvest of %d links over a list of %d lines (%zu bytes)\n", kPageLinks, kListLines, list.size());
    for (const auto& s : scenarios) {
        QuietHost host;
        FakeBrowser page;
        page.navigate("http://www.example.com/news/list.html");
        AppContext ctx;
        ctx.host = &host;
        ctx.WebBrowser1 = &page;
        ctx.window.RichEdit1 = list;
        // Seed 1 is given afresh in each scenario, so the draws repeat from run to run.
        std::mt19937 random(1);
        for (int i = 0; i < kPageLinks; ++i) page.pageLinks.push_back(address(s.pick(random), s.ext));
        // Only the harvest itself is timed; the list and the page links are built before the clock
        // starts.
        const auto start = std::chrono::steady_clock::now();
        getweblinks(ctx);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  %-30s: %7.3f s  (list now %zu bytes)\n", s.name, seconds, ctx.window.RichEdit1->size());
    }
    return 0;
}
