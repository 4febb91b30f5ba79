// writerbench: the collector's article writer over a folder of saved article pages with no
// rule (an empty library, so the smart rule takes every page from the automatic finder): each
// page cut, cleaned, filled into the template and written with its source copy and list line.
// Prints the median processor milliseconds per page (the median of 3 rounds per page) and the
// peak memory in KiB on one line; findbench runs it beside the finder and readability-lxml.
//
//   writerbench FOLDER      (every *.html and *.htm below it)
#include "base/files.h"
#include "extract/articlewriter.h"
#include "state/appcontext.h"

#include "pagetiming.h"
#include "benchcontext.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: writerbench FOLDER\n");
        return 2;
    }
    const std::vector<fs::path> pages = pagetiming::savedPages(argv[1]);
    std::string work = (fs::temp_directory_path() / "writerbench-XXXXXX").string();
    if (pages.empty() || !::mkdtemp(work.data())) {
        std::fprintf(stderr, "writerbench: no pages in %s, or no scratch folder\n", argv[1]);
        return 1;
    }

    BenchContext bench(work + "/");
    AppContext& ctx = bench.ctx;
    ctx.settings.Edit3 = work + "/out/";
    ctx.article.importListPath = work + "/out/list.txt";
    const auto load = [&](size_t n) { return files::readOrThrow(files::fromFsName(pages[n].string())); };
    const double msPerPage = pagetiming::msPerPage(pages.size(), load, [&](const std::string& page, size_t n, int round) {
        ArticleState& a = ctx.article;
        // An address of its own each round: the writer never parses the same page twice.
        a.currentAddress = a.articleAddress = "http://corpus.example/" + std::to_string(n) + "-" + std::to_string(round) + ".htm";
        a.articleText.clear();
        a.pageCounter = 1;
        clwebnl(ctx, 0, "", page, 0);
    });
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%f %ld\n", msPerPage, ru.ru_maxrss);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
