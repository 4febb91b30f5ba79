// badinputbench: what hostile input costs: peak memory for one huge article page (through the
// article writer and through the HTTP run), bytes written for a long next-page chain, and the
// time to save and load settings lists of many items.
//
//   badinputbench [memory|chain|settings|all] [option]
//     memory   [page MB, default 30 and 100]
//     chain    [page KB, default 10]      1,000 pages
//     settings [items, default 10000]     in one list, then in all four
#include "base/bytes.h"
#include "base/files.h"
#include "collect/collectionrun.h"
#include "extract/articlewriter.h"
#include "rules/settingsfile.h"
#include "state/appcontext.h"

#include "loopbackserver.h"
#include "benchcontext.h"
#include "scratchfolder.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bytes::gbk;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A field of /proc/self/status or /proc/self/io, as a number (kB for the memory fields).
long long procField(const char* file, const std::string& name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return std::atoll(line.c_str() + name.size() + 1);
    return -1;
}

// Resident memory now, after handing freed memory back, with the peak mark reset to it.
long long settledResidentKb() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return procField("/proc/self/status", "VmRSS");
}

long long peakResidentKb() { return procField("/proc/self/status", "VmHWM"); }
long long bytesWritten() { return procField("/proc/self/io", "wchar"); }

// An article page of about `size` bytes: a title and a body of paragraphs; `more` goes after the body.
std::string articlePage(const std::string& title, size_t size, const std::string& more = "") {
    static const std::string para = "<p>" + gbk(u8"记者从有关部门获悉，今年以来全市经济运行总体平稳，重点项目建设有序推进。") + "</p>\n";
    std::string page = "<html><body><h1 class=t>" + title + "</h1><div class=\"content\">";
    page.reserve(size + 256);
    while (page.size() < size) page += para;
    return page + "</div>" + more + "</body></html>";
}

// A context writing into a fresh scratch folder with the manual rule.
struct Bench {
    ScratchFolder dir;
    BenchContext bench{dir.path() + "app/"};
    AppContext& ctx = bench.ctx;
    Bench() {
        ctx.settings.Edit3 = dir.path() + "out/";
        ctx.settings.RadioButton3 = false;
        ctx.settings.RadioButton4 = true;
        ctx.settings.Edit33 = "<h1 ";
        ctx.article.importListPath = dir.path() + "out/list.txt";
        ctx.article.failedListPath = dir.path() + "out/failed.txt";
    }
};

void memory(const std::vector<size_t>& megabytes) {
    std::printf("%-34s %10s %14s %8s\n", "one article page", "page MB", "peak growth MB", "x page");
    for (size_t mb : megabytes) {
        const size_t size = mb * 1024 * 1024;
        {
            Bench b;
            std::string page = articlePage("Big", size);
            b.ctx.article.currentAddress = b.ctx.article.articleAddress = "http://a.com/n/1.htm";
            const long long before = settledResidentKb();
            clwebnl(b.ctx, 0, "", page, 0);
            finishArticle(b.ctx);
            const double grew = double(peakResidentKb() - before) / 1024;
            std::printf("%-34s %10zu %14.0f %8.1f\n", "article writer (page given)", mb, grew, grew / double(mb));
        }
        {
            // The page as the run gets it: from a loopback site, then cut and written.
            Bench b;
            LoopbackServer site;
            site.page("/n/1.htm", articlePage("Big", size));
            b.ctx.window.RichEdit1 = site.url("/n/1.htm") + "\r\n";
            const long long before = settledResidentKb();
            Button40Click(b.ctx);
            const double grew = double(peakResidentKb() - before) / 1024;
            const bool written = files::isFile(b.ctx.settings.Edit3.get() + "1.htm");
            std::printf("%-34s %10zu %14.0f %8.1f%s\n", "HTTP run (fetch, cut, write)", mb, grew, grew / double(mb),
                        written ? "" : "  (refused, not written)");
        }
    }
}

void chain(size_t pageKb) {
    Bench b;
    b.ctx.settings.Edit16 = "_";
    const std::string next = gbk(u8"\">下一页</a>");
    ArticleState& a = b.ctx.article;
    a.currentAddress = a.articleAddress = "http://a.com/n/p1.htm";
    const long long before = bytesWritten();
    const auto start = Clock::now();
    int pages = 0;
    for (std::string result = "x"; !result.empty() && result != "no";) {
        ++pages;
        const std::string more = "<a href=\"p" + std::to_string(pages + 1) + ".htm" + next;
        result = clwebnl(b.ctx, 0, "", articlePage("Chain", pageKb * 1024, more), 0);
        a.currentAddress = result;
        ++a.pageCounter;
    }
    finishArticle(b.ctx);
    const double seconds = secondsSince(start);
    const long long written = bytesWritten() - before;
    const long long article = files::size(b.ctx.settings.Edit3.get() + "p1.htm");
    std::printf("next-page chain: %d pages of %zu KB in %.1f s; article page %.1f MB; written %.1f MB "
                "(source copies %.1f MB)\n",
                pages, pageKb, seconds, double(article) / 1e6, double(written) / 1e6,
                double(pages) * double(pageKb) * 1024 / 1e6);
}

void settings(size_t items) {
    const auto run = [&](int lists) {
        Bench b;
        std::vector<std::string> list;
        for (size_t i = 0; i < items; ++i) list.push_back("<div class=\"item" + std::to_string(i) + "\">");
        MarkerList* all[] = {&b.ctx.settings.ComboBox1, &b.ctx.settings.ComboBox2, &b.ctx.settings.ComboBox3,
                             &b.ctx.settings.ComboBox4};
        for (int i = 0; i < lists; ++i) all[i]->items = list;
        const std::string path = b.dir.path() + "settings.ini";
        auto start = Clock::now();
        writeSettingsFile(b.ctx.settings, path);
        const double save = secondsSince(start);
        CollectorSettings loaded;
        start = Clock::now();
        getpz(loaded, b.bench.host, path);
        const double load = secondsSince(start);
        const bool same = loaded.ComboBox1.items.get() == list;
        std::printf("settings: %d list(s) of %zu items: save %.3f s, load %.3f s%s\n", lists, items, save, load,
                    same ? "" : "  (loaded lists differ!)");
    };
    run(1);
    run(4);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "all";
    const long long option = argc > 2 ? std::atoll(argv[2]) : 0;
    if (what == "memory" || what == "all")
        memory(option > 0 ? std::vector<size_t>{size_t(option)} : std::vector<size_t>{30, 100});
    if (what == "chain" || what == "all") chain(option > 0 ? size_t(option) : 10);
    if (what == "settings" || what == "all") settings(option > 0 ? size_t(option) : 10000);
    return 0;
}
