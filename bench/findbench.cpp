// findbench: the automatic finder over a folder of saved article pages, each page's title and
// body written into the article template, beside readability-lxml on the same pages in the
// same run: median time per page and peak memory of both.
//
//   findbench FOLDER      (every *.html and *.htm below it)
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "extract/autofind/autofind.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Each page is run this many times and its median taken: a busy machine's pauses drop out.
constexpr int kRounds = 3;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double peakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The article template in a page's charset, as the article writer fills it.
struct ArticleTemplate {
    std::string gbk, utf8;
    const std::string& in(PageCharset charset) const { return charset == PageCharset::Utf8 ? utf8 : gbk; }
};

// Finds the article and writes it through a temporary file and a rename, as collected articles are.
bool findAndWrite(const std::string& page, const ArticleTemplate& model, const std::string& outPath) {
    const PageCharset charset = pageCharset(page);
    const autofind::FoundArticle found = autofind::findArticle(page, "", charset == PageCharset::Utf8);
    if (found.bodyHtml.empty()) return false;
    const auto literal = [&](std::u8string_view text) {
        const std::string gbk = bytes::gbk(text);
        return charset == PageCharset::Utf8 ? bytes::gbkToUtf8(gbk) : gbk;
    };
    std::string article = replaced(model.in(charset), "vktitle", found.title);
    article = replaced(std::move(article), literal(u8"vk文章标题"), found.title);
    article = replaced(std::move(article), literal(u8"vk正文内容"), "<div id=vkcontent>" + found.bodyHtml + "</div>");
    files::writeWholeUnsynced(outPath, article);
    return true;
}

// readability-lxml on the same pages, in a Python process of its own; it prints its median
// milliseconds per page and its own peak memory in KiB.
constexpr const char* kReadabilityScript = R"(import resource, statistics, sys, time
try:
    from readability import Document
except ImportError:
    sys.exit(3)
rounds = int(sys.argv[1])
per_page = []
for path in open(sys.argv[2], encoding="utf-8").read().splitlines():
    data = open(path, "rb").read()
    took = []
    for _ in range(rounds):
        start = time.perf_counter()
        doc = Document(data)
        doc.short_title()
        doc.summary()
        took.append((time.perf_counter() - start) * 1000)
    per_page.append(statistics.median(took))
print(statistics.median(per_page), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
)";

struct ReadabilityFigures {
    bool ran = false;
    double medianMs = 0, peakMiB = 0;
};

ReadabilityFigures runReadability(const std::vector<fs::path>& pages, const fs::path& work) {
    const fs::path script = work / "readability_bench.py", list = work / "pages.txt";
    std::string listText;
    for (const fs::path& p : pages) listText += p.string() + "\n";
    files::writeWhole(files::fromFsName(script.string()), kReadabilityScript);
    files::writeWhole(files::fromFsName(list.string()), listText);
    // Debian's own interpreter sees the Debian package, whatever python3 comes first on the path.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command =
        python + " '" + script.string() + "' " + std::to_string(kRounds) + " '" + list.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    ReadabilityFigures figures;
    double peakKiB = 0;
    figures.ran = std::fscanf(pipe, "%lf %lf", &figures.medianMs, &peakKiB) == 2;
    const int status = ::pclose(pipe);
    figures.ran = figures.ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    figures.peakMiB = peakKiB / 1024.0;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: findbench FOLDER\n");
        return 2;
    }
    std::vector<fs::path> pages;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(argv[1], ec))
        if (e.is_regular_file() && (e.path().extension() == ".html" || e.path().extension() == ".htm"))
            pages.push_back(fs::absolute(e.path()));
    if (ec || pages.empty()) {
        std::fprintf(stderr, "findbench: no *.html pages found in %s\n", argv[1]);
        return 1;
    }
    std::sort(pages.begin(), pages.end());

    std::string work = (fs::temp_directory_path() / "findbench-XXXXXX").string();
    if (!::mkdtemp(work.data())) {
        std::perror("findbench: mkdtemp");
        return 1;
    }
    ArticleTemplate model;
    model.gbk = bytes::toLineList(files::readOrThrow(CHENGYUE_SOURCE_DIR "/data/inifile/model.htm"));
    model.utf8 = replaced(bytes::gbkToUtf8(model.gbk), "charset=gb2312", "charset=utf-8");

    std::vector<double> perPage;
    int withoutBody = 0;
    for (size_t n = 0; n < pages.size(); ++n) {
        // Only one page is held at a time, as in a collection.
        const std::string page = files::readOrThrow(files::fromFsName(pages[n].string()));
        const std::string outPath = files::fromFsName(work + "/article" + std::to_string(n) + ".htm");
        std::vector<double> took;
        bool found = false;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = Clock::now();
            found = findAndWrite(page, model, outPath);
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        withoutBody += !found;
        perPage.push_back(median(took));
    }
    const double finderMs = median(perPage), finderPeak = peakMiB();

    std::printf("pages: %zu in %s (%d rounds each; the median round per page, then the median page)\n", pages.size(),
                argv[1], kRounds);
    std::printf("finder, article file written:  %8.2f ms per page   peak memory %6.1f MiB   no body found: %d\n",
                finderMs, finderPeak, withoutBody);
    std::fflush(stdout);

    const ReadabilityFigures readability = runReadability(pages, work);
    if (readability.ran) {
        std::printf("readability-lxml (Python):     %8.2f ms per page   peak memory %6.1f MiB\n", readability.medianMs,
                    readability.peakMiB);
        std::printf("readability-lxml / finder:     %8.1fx time per page, %.1fx peak memory\n",
                    readability.medianMs / finderMs, readability.peakMiB / finderPeak);
    } else {
        std::printf("readability-lxml: not available (Debian package python3-readability, installed by "
                    "scripts/deps.sh); no comparison made\n");
    }
    fs::remove_all(work, ec);
    return 0;
}
