// Throughput of the text engine (block removal, cleaning, cutting, replacing) on generated pages of growing size.
#include "base/replaceall.h"
#include "extract/cleaning.h"
#include "extract/cutting.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// An article-like page of about `size` bytes: many divs, scripts (some nested), frames, links,
// comments, CR LF and LF line ends and GBK text.
std::string makePage(size_t size) {
    const std::string unit =
        "<div class=\"content\" id=\"c\"><p>\xd6\xd0\xce\xc4 News text&nbsp;of the article, line one.</p>\r\n"
        "<SCRIPT type=\"text/javascript\">document.write('<script src=x.js></script>');</script>\n"
        "<p>Second <A HREF=\"/a/1.html\">link text</a> and <a href='/b'>another</A>&nbsp;here.</p>\r\n"
        "<iframe src=\"http://ad.example/x\" width=1></iframe><!-- comment -->\n"
        "<div class=\"ad\">advert <div>inner</div> tail</div>\xb5\xc4\xca\xfd\xbe\xdd</div>\r\n";
    std::string page = "<html><head><title>t</title></head><body>\r\n";
    while (page.size() < size) page += unit;
    page += "</body></html>\r\n";
    return page;
}

// Bad input of about `size` bytes: start markers without end markers and tags that never close.
std::string makeBadPage(size_t size) {
    const std::string unit = "<div<script <a <p class=x <div\r\xff";
    std::string page;
    while (page.size() < size) page += unit;
    return page;
}

// Processor time of this thread, so that other programs on the shared machine do not count.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Seconds per run, repeating until enough time has passed for a stable figure. The runs take
// the copies of a page in turn: a page read again at once would still be in the processor's
// cache, which a 1 MB page fits and a 10 MB one does not, and a fetched page never is.
double secondsPerRun(const std::vector<std::string>& copies, const std::function<size_t(const std::string&)>& run) {
    volatile size_t sink = 0;
    int runs = 0;
    const double begin = cpuSeconds();
    double elapsed = 0;
    do {
        sink = sink + run(copies[size_t(runs) % copies.size()]);
        ++runs;
        elapsed = cpuSeconds() - begin;
    } while (elapsed < 0.5);
    return elapsed / runs;
}

// Enough copies of the page that together they are far larger than the processor's cache.
std::vector<std::string> copiesOf(const std::string& page) {
    constexpr size_t kBytesInTurn = 48 << 20;
    return std::vector<std::string>(std::max<size_t>(2, kBytesInTurn / page.size()), page);
}

}  // namespace

int main(int argc, char** argv) {
    // An optional argument picks the routines whose name contains it.
    const std::string only = argc > 1 ? argv[1] : "";
    struct Routine {
        const char* name;
        std::function<size_t(const std::string&)> run;
        bool badInput = false;
    };
    const std::vector<Routine> routines = {
        {"delblockstr <script", [](const std::string& p) { return delblockstr("", p, "<script", "</script>", "", "").size(); }},
        {"delblockstr <div ad", [](const std::string& p) { return delblockstr("", p, "<div", "</div>", "advert", "").size(); }},
        {"clwebclear all on", [](const std::string& p) { return clwebclear(p, true, true, true).size(); }},
        {"getblockstr all <div", [](const std::string& p) { return getblockstr(p, "<div", "</div>", "content", "", "", "", true).size(); }},
        {"getblockstr last <p>", [](const std::string& p) { return getblockstr(p, "<p>", "</p>", "", "", "missing", "", false).size(); }},
        {"replaceall &nbsp;", [](const std::string& p) { return replaceall("&nbsp;", " ", p).size(); }},
        {"bad: delblockstr <div", [](const std::string& p) { return delblockstr("", p, "<div", "</div>", "", "").size(); }, true},
        {"bad: clwebclear", [](const std::string& p) { return clwebclear(p, true, true, true).size(); }, true},
        {"bad: getblockstr tags", [](const std::string& p) { return getblockstr(p, "<p", "</p>", "", "class", "", "", true).size(); }, true},
    };
    const size_t sizes[] = {100 * 1024, 1024 * 1024, 10 * 1024 * 1024};

    std::printf("%-22s %12s %12s %12s %10s\n", "routine", "100 KB MB/s", "1 MB MB/s", "10 MB MB/s", "10MB/1MB");
    std::vector<std::vector<std::string>> pages, badPages;
    for (size_t size : sizes) {
        pages.push_back(copiesOf(makePage(size)));
        badPages.push_back(copiesOf(makeBadPage(size)));
    }
    for (const auto& routine : routines) {
        if (std::string(routine.name).find(only) == std::string::npos) continue;
        double seconds[3];
        std::printf("%-22s", routine.name);
        for (int i = 0; i < 3; ++i) {
            const auto& copies = routine.badInput ? badPages[i] : pages[i];
            seconds[i] = secondsPerRun(copies, routine.run);
            std::printf(" %12.0f", copies[0].size() / 1e6 / seconds[i]);
        }
        std::printf(" %10.1f\n", seconds[2] / seconds[1]);
    }
    return 0;
}
