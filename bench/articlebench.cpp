// articlebench: runs the article writer over generated article pages (smart rule, a library
// of 2,000 rules, the default template) and prints pages per second.
//
//   articlebench [pages=20000] [work folder=$TMPDIR or /tmp]
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "rules/libraryfile.h"
#include "state/appcontext.h"

#include "benchcontext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Number of rules written to the library; each page is matched to one of them through its site
// number.
constexpr int kRules = 2000;
// Target page size: the article block grows to 60% of it (61,440 bytes), then the side bar fills
// it to 102,400 bytes.
constexpr size_t kPageBytes = 100 * 1024;

// Copies the char8_t bytes as they are, so UTF-8 text from the source goes into the page with no
// conversion.
std::string u8s(std::u8string_view text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size()); }

// Rule i fits site i only: its address is siteN.example.com and its body starts at the opening tag
// of the div with class artN, which makePage writes for that site.
std::vector<SiteRule> makeRules() {
    std::vector<SiteRule> rules;
    for (int i = 0; i < kRules; ++i) {
        SiteRule r;
        r.webbz = "site" + std::to_string(i);
        r.webadd = "site" + std::to_string(i) + ".example.com";
        r.nlbzstart = "<div class=\"art" + std::to_string(i) + "\"";
        // The article block holds only p, img and script elements, so the first closing div after
        // the start is the one that closes the block.
        r.nlbzend = "</div>";
        r.btbzstart = "<h1";
        r.btbzend = "</h1>";
        r.nextpage = "_";
        rules.push_back(r);
    }
    return rules;
}

// A news page of about 100 KB: head with scripts and styles, navigation, the article
// block of the site's rule, a side bar and comments; GBK or UTF-8 by the page number.
std::string makePage(int n, int site, bool utf8) {
    // Literal text is written in the page's own encoding: kept as UTF-8, or turned into GBK bytes.
    const auto text = [&](std::u8string_view s) { return utf8 ? u8s(s) : bytes::gbk(s); };
    // Static, so each paragraph is encoded once for the whole run rather than once per page.
    static const std::string paraGbk = bytes::gbk(u8"记者从有关部门获悉，今年以来全市经济运行总体平稳，重点项目建设有序推进。");
    static const std::string paraUtf8 = u8s(u8"记者从有关部门获悉，今年以来全市经济运行总体平稳，重点项目建设有序推进。");
    const std::string& para = utf8 ? paraUtf8 : paraGbk;

    std::string page;
    // The loops stop only after they pass kPageBytes, and the closing tags come after that, so the
    // extra 4 KB keeps the page in one allocation.
    page.reserve(kPageBytes + 4096);
    page += "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
    // The declared charset matches the bytes that text() and para produce for this page.
    page += utf8 ? "utf-8" : "gb2312";
    page += "\">\n<title>" + text(u8"新闻标题") + std::to_string(n) + "</title>\n";
    page += "<style>/* layout */ body{margin:0} .nav{float:left} /* colours */ a{color:#036}</style>\n";
    page += "<script>var pageId=" + std::to_string(n) + "; /* tracking */ function go(u){location.href=u;}</script>\n";
    page += "</head>\n<body>\n<div class=\"nav\">";
    for (int i = 0; i < 40; ++i) page += "<a href=\"/channel/" + std::to_string(i) + "/index.htm\">" + text(u8"频道") + "</a> ";
    page += "</div>\n<h1 class=\"title\">" + text(u8"全市经济运行总体平稳 第") + std::to_string(n) + text(u8"期") + "</h1>\n";
    // This opening tag is the start marker of the rule for `site`.
    page += "<div class=\"art" + std::to_string(site) + "\">\n";
    // Paragraph 0 adds both an image and a script; after that an image follows every 20th and a
    // script every 25th.
    for (int i = 0; page.size() < kPageBytes * 6 / 10; ++i) {
        page += "<p>" + para + para + "</p>\n";
        if (i % 20 == 0) page += "<p><img src=\"./img/" + std::to_string(i) + ".jpg\"></p>\n";
        if (i % 25 == 0) page += "<script>document.write('<script src=ad.js></script>');</script>\n";
    }
    page += "</div>\n<div class=\"side\">";
    while (page.size() < kPageBytes) {
        // The link number is n plus the current page size mod 97, so the side-bar links differ
        // within a page.
        page += "<div class=\"item\"><a href=\"/news/2024/" + std::to_string(n + page.size() % 97) + ".htm\">";
        page += para + "</a></div>\n";
    }
    page += "</div>\n</body>\n</html>\n";
    return page;
}

// With zero seconds the double division gives infinity rather than failing.
double rate(int pages, double seconds) { return pages / seconds; }

// Processor time of this thread, all and in user space only: on a busy machine they show
// the writer's own cost, apart from waiting and from the kernel's work on the written files.
struct Cpu {
    double all = 0, user = 0;
};
// RUSAGE_THREAD counts only the calling thread; the result is {user + system, user}.
Cpu cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    // For example 1 s and 500000 µs give 1.5 seconds.
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(ru.ru_utime) + seconds(ru.ru_stime), seconds(ru.ru_utime)};
}

// Seconds that one page took, or a sum of them: add() adds field by field.
struct Took {
    double wall = 0, cpu = 0, user = 0;
    void add(const Took& t) { wall += t.wall, cpu += t.cpu, user += t.user; }
};

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number.
    const int pages = argc > 1 ? std::atoi(argv[1]) : 20000;
    const char* tmp = std::getenv("TMPDIR");
    // Order of choice: argv[2], then TMPDIR when it is set and not empty, then /tmp.
    const std::string base = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
    std::string work = base + "/articlebench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place in the string's own buffer.
    if (!::mkdtemp(work.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    work += "/";

    BenchContext bench(work + "app/");
    AppContext& ctx = bench.ctx;
    libraryfile::writeLibrary(makeRules(), work + "pzfile~1", work + "gzpzfile");
    // A library that does not load ends the run before any page is timed.
    if (!readwebpzfile(ctx, work + "gzpzfile")) {
        std::fprintf(stderr, "library did not load\n");
        return 1;
    }
    const std::string out = work + "out/";
    ctx.settings.Edit3 = out;
    // The folder names are GBK bytes, like the other file names given to the writer.
    files::makeDirs(out + bytes::gbk(u8"源文件/"));
    ctx.article.importListPath = out + bytes::gbk(u8"导入文件列表.txt");
    ctx.article.failedListPath = out + bytes::gbk(u8"不能成功导入的文件.txt");
    // The import list starts with this header line, so the newline count printed at the end
    // includes it.
    files::writeWhole(ctx.article.importListPath, bytes::gbk(u8"澄岳文编软件导入文件列表") + "\r\n");
    resetImportListIndex(ctx);

    std::vector<Took> took(static_cast<size_t>(pages));
    int failed = 0;
    for (int n = 0; n < pages; ++n) {
        // 7919 is prime and does not divide 2000, so every run of 2000 pages visits each site
        // once; for example n=1 gives 1919 and n=2 gives 1838.
        const int site = (n * 7919) % kRules;
        // Odd pages are UTF-8 and even pages GBK.
        const std::string page = makePage(n, site, n % 2 == 1);
        auto& a = ctx.article;
        a.currentAddress = "http://site" + std::to_string(site) + ".example.com/news/2024/" + std::to_string(100000 + n) + ".htm";
        a.articleAddress = a.currentAddress;
        // Article state is reset before each page, so no text or page count carries over from the
        // one before.
        a.articleText.clear();
        a.pageCounter = 1;
        // The timing starts after makePage, so building the page is not counted.
        const auto t0 = Clock::now();
        const Cpu c0 = cpuSeconds();
        if (clwebnl(ctx, 0, "", page, 0) == "no") ++failed;
        // The timing covers both the cut and the closing write of the article.
        finishArticle(ctx);  // a next page is not followed: the article ends here
        const Cpu c1 = cpuSeconds();
        took[size_t(n)] = {std::chrono::duration<double>(Clock::now() - t0).count(), c1.all - c0.all, c1.user - c0.user};
    }

    Took total, first, last;
    // With fewer than 1,000 pages the first and last windows are the same pages.
    const int window = std::min(1000, pages);
    for (int n = 0; n < pages; ++n) {
        total.add(took[size_t(n)]);
        if (n < window) first.add(took[size_t(n)]);
        if (n >= pages - window) last.add(took[size_t(n)]);
    }
    std::printf("pages: %d (GBK and UTF-8 alternating, ~%zu KB each), rules: %d, failed: %d, folder: %s\n", pages,
                kPageBytes / 1024, kRules, failed, base.c_str());
    std::printf("                 wall clock    processor     user space\n");
    const auto row = [](const char* label, int n, const Took& t) {
        std::printf("%-14s %8.1f p/s  %8.1f p/s  %8.1f p/s\n", label, rate(n, t.wall), rate(n, t.cpu), rate(n, t.user));
    };
    row("overall:", pages, total);
    row(("first " + std::to_string(window) + ":").c_str(), window, first);
    row(("last " + std::to_string(window) + ":").c_str(), window, last);
    // A ratio above 1 means the late pages took longer than the early ones.
    std::printf("last/first time: %6.2f      %6.2f        %6.2f\n", last.wall / first.wall, last.cpu / first.cpu,
                last.user / first.user);
    // The median page is not moved by the pauses a busy machine puts into single pages.
    const auto medianWall = [&](int from) {
        std::vector<double> w;
        for (int n = from; n < from + window; ++n) w.push_back(took[size_t(n)].wall);
        // nth_element puts only the middle element in place; for an even window it takes the upper
        // one, index 500 of 1000.
        std::nth_element(w.begin(), w.begin() + window / 2, w.end());
        return w[size_t(window / 2)];
    };
    const double medFirst = medianWall(0), medLast = medianWall(pages - window);
    std::printf("median page, wall clock: first %.2f ms, last %.2f ms, last/first %.2f\n", medFirst * 1e3,
                medLast * 1e3, medLast / medFirst);

    // What the run left behind, as a check that the pages were really written.
    const std::string importList = files::read(ctx.article.importListPath).value_or("");
    const auto lines = std::count(importList.begin(), importList.end(), '\n');
    std::uintmax_t articleBytes = 0;
    int articles = 0;
    // Only .htm files directly in out/ are counted, not those in its subfolders.
    for (const auto& e : std::filesystem::directory_iterator(files::fsName(out)))
        if (e.is_regular_file() && e.path().extension() == ".htm") articleBytes += e.file_size(), ++articles;
    std::printf("import list lines: %ld, article pages: %d, average size %ju bytes\n", long(lines), articles,
                articles ? articleBytes / std::uintmax_t(articles) : 0);

    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing.
    std::filesystem::remove_all(work, ec);
    // Any page that gave "no" makes the exit status 1.
    return failed == 0 ? 0 : 1;
}
