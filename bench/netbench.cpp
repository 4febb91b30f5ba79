// netbench: the HTTP run over a loopback site whose every answer waits, at 1, 8 and 16
// pages in flight, beside the floor (requests x wait / N); and, when Debian's python3-scrapy
// is installed (Debian's /usr/bin/python3), a Scrapy spider of 16 requests on the same
// site. Times and peak memory.
//
//   netbench [--articles N] [--wait MS]... [--rounds R]
//
// Each collector runs as a process of its own (chengyue-collect, python3), so its peak
// resident memory is its own; rounds are interleaved and the median is printed.
#include "base/bytes.h"
#include "rules/settingsfile.h"

#include "articlesite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using bytes::gbk;

struct Measure {
    double seconds = 0;
    double peakMb = 0;
    int exit = -1;
};

// The peak resident memory of a running process since it started its program, in MB.
// (The rusage of a forked child would also count the memory it shared with this one.)
// Nothing until the child has started its program: before that it is a copy of this one.
double peakOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Name:", 0) == 0 && line.find("netbench") != std::string::npos) return 0;
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Runs a program to its end with its output thrown away: wall time, peak resident memory.
Measure runProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Measure m;
    int status = 0;
    // The peak is read while the program runs; it only grows, so the last reading is close.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        m.peakMb = std::max(m.peakMb, peakOf(pid));
        ::usleep(2000);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

bool scrapyInstalled() {
    return std::system("/usr/bin/python3 -c 'import scrapy' >/dev/null 2>&1") == 0;
}

// The spider: the same links, 16 requests at once (16 per host), each article's pages
// followed by the "下一页" link, body cut and the article written, as the run does.
const char* const kSpider = R"PY(
import os, sys
import scrapy
from scrapy.crawler import CrawlerProcess

links = [l.strip() for l in open(sys.argv[1], encoding='ascii') if l.strip()]
out = sys.argv[2]
NEXT = '下一页'.encode('gbk')

class Bench(scrapy.Spider):
    name = 'bench'
    custom_settings = {'CONCURRENT_REQUESTS': 16, 'CONCURRENT_REQUESTS_PER_DOMAIN': 16, 'LOG_LEVEL': 'ERROR',
                       'ROBOTSTXT_OBEY': False, 'TELNETCONSOLE_ENABLED': False, 'RETRY_ENABLED': False}

    def start_requests(self):
        for n, url in enumerate(links):
            yield scrapy.Request(url, cb_kwargs={'n': n, 'parts': []})

    def parse(self, response, n, parts):
        page = response.body
        start = page.find(b'<div class="content">')
        if start >= 0:
            parts.append(page[start + 21:page.find(b'</div>', start)])
        at = page.find(NEXT)
        if at > 0:
            quote = page.rfind(b'"', 0, at - 2)
            yield response.follow(page[quote + 1:at - 2].decode('ascii'), self.parse, cb_kwargs={'n': n, 'parts': parts})
            return
        with open(os.path.join(out, '%d.htm' % n), 'wb') as f:
            f.write(b'<div id=vkcontent>'.join(parts))

process = CrawlerProcess()
process.crawl(Bench)
process.start()
)PY";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int articles = 400, rounds = 1;
    std::vector<int> waits;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--articles") articles = std::atoi(argv[i + 1]);
        else if (arg == "--wait") waits.push_back(std::atoi(argv[i + 1]));
        else if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (waits.empty()) waits = {50};

    const fs::path work = fs::temp_directory_path() / ("netbench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string settings = (work / "pz.ini").string(), list = (work / "links.txt").string();
    const std::string tool = std::string(CHENGYUE_BUILD_DIR) + "/chengyue-collect";
    const bool scrapy = scrapyInstalled();
    std::ofstream(work / "spider.py") << kSpider;

    for (const int waitMs : waits) {
        // 400 two-page GBK articles of 60 KB pages, every answer after the wait.
        ArticleSite site([waitMs](const std::string&) { return std::chrono::milliseconds(waitMs); });
        std::string links;
        for (int i = 1; i <= articles; ++i) {
            const std::string n = std::to_string(i);
            const std::string title = gbk(u8"第") + n + gbk(u8"篇新闻");
            const std::string body = gbk(u8"<p>本报讯 记者从有关部门获悉，") + n + gbk(u8"号工程进展顺利。</p>");
            site.raw("/news/" + n + ".htm", ArticleSite::articlePage(title, body, n + "_2.htm", ArticleSite::Kind::Article, 60000));
            site.raw("/news/" + n + "_2.htm", ArticleSite::articlePage(title, body + body, "", ArticleSite::Kind::Article, 60000));
            links += site.url("/news/" + n + ".htm") + "\r\n";
        }
        std::ofstream(list, std::ios::binary) << links;
        CollectorSettings s;
        s.RadioButton3 = false;
        s.RadioButton4 = true;
        writeSettingsFile(s, settings);

        const int requests = articles * 2;
        std::map<std::string, std::vector<double>> seconds, peaks;
        std::vector<std::string> order = {"N=1", "N=8", "N=16"};
        if (scrapy) order.push_back("Scrapy 16");
        for (int round = 0; round < rounds; ++round) {
            for (const auto& name : order) {
                const fs::path out = work / ("out-" + std::to_string(round) + "-" + name.substr(name.find_first_of("0123456789")));
                fs::remove_all(out);
                Measure m;
                if (name.starts_with("Scrapy")) {
                    fs::create_directories(out);
                    m = runProgram({"/usr/bin/python3", (work / "spider.py").string(), list, out.string()});
                } else {
                    const std::string jobs = name.substr(2);
                    m = runProgram({tool, "--settings", settings, "--list", list, "--out", out.string(), "--jobs", jobs});
                }
                if (m.exit != 0) std::cerr << name << " ended with " << m.exit << "\n";
                seconds[name].push_back(m.seconds);
                peaks[name].push_back(m.peakMb);
                fs::remove_all(out);
            }
        }
        std::printf("\n%d articles of 2 pages (%d requests, 60 KB GBK pages), %d ms per answer, median of %d\n", articles,
                    requests, waitMs, rounds);
        std::printf("%-12s %9s %9s %9s %10s\n", "collector", "seconds", "floor", "x floor", "peak MB");
        const double one = median(seconds["N=1"]);
        for (const auto& name : order) {
            const double t = median(seconds[name]);
            const int n = name == "N=1" ? 1 : name == "N=8" ? 8 : 16;
            const double floor = requests * waitMs / 1000.0 / n;
            std::printf("%-12s %9.2f %9.2f %9.2f %10.1f", name.c_str(), t, floor, t / floor, median(peaks[name]));
            if (name != "N=1") std::printf("   %.1fx faster than N=1", one / t);
            std::printf("\n");
        }
        if (!scrapy) std::printf("(python3-scrapy is not installed: no spider to compare with)\n");
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return 0;
}
