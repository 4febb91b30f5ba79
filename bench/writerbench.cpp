// writerbench: the collector's article writer over a folder of saved article pages with no
// rule (an empty library, so the smart rule takes every page from the automatic finder): each
// page cut, cleaned, filled into the template and written with its source copy and list line.
// Prints the median milliseconds per page (the median of 3 rounds per page) and the peak
// memory in KiB on one line; findbench runs it beside the finder and readability-lxml.
//
//   writerbench FOLDER      (every *.html and *.htm below it)
#include "base/files.h"
#include "extract/articlewriter.h"
#include "state/appcontext.h"

#include "quiethost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: writerbench FOLDER\n");
        return 2;
    }
    std::vector<fs::path> pages;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(argv[1], ec))
        if (e.is_regular_file() && (e.path().extension() == ".html" || e.path().extension() == ".htm"))
            pages.push_back(e.path());
    std::sort(pages.begin(), pages.end());
    std::string work = (fs::temp_directory_path() / "writerbench-XXXXXX").string();
    if (ec || pages.empty() || !::mkdtemp(work.data())) {
        std::fprintf(stderr, "writerbench: no pages in %s, or no scratch folder\n", argv[1]);
        return 1;
    }

    QuietHost host;
    AppContext ctx;
    ctx.host = &host;
    ctx.folders.appFolder = ctx.folders.dataFolder = work + "/";
    files::makeDirs(ctx.folders.appFolder + "inifile/");
    files::copy(CHENGYUE_SOURCE_DIR "/data/inifile/model.htm", ctx.folders.appFolder + "inifile/model.htm");
    ctx.settings.Edit3 = work + "/out/";
    std::vector<double> perPage;
    for (size_t n = 0; n < pages.size(); ++n) {
        // Only one page is held at a time, as in a collection; every page is an article of its own.
        const std::string page = files::readOrThrow(files::fromFsName(pages[n].string()));
        std::vector<double> took;
        for (int round = 0; round < kRounds; ++round) {
            ArticleState& a = ctx.article;
            // An address of its own each round: the writer never parses the same page twice.
            a.currentAddress = a.articleAddress =
                "http://corpus.example/" + std::to_string(n) + "-" + std::to_string(round) + ".htm";
            a.articleText.clear();
            a.pageCounter = 1;
            const auto start = Clock::now();
            clwebnl(ctx, 0, "", page, 0);
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        perPage.push_back(median(took));
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%f %ld\n", median(perPage), ru.ru_maxrss);
    fs::remove_all(work, ec);
    return 0;
}
