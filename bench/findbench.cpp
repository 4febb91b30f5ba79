// findbench: the automatic finder over a folder of saved article pages, each page's title and
// body written into the article template, beside readability-lxml on the same pages in the
// same run: median processor time per page and peak memory of both. The collector's whole article
// writer on the same pages (writerbench, a process of its own) is measured beside them. The
// three take turns, three times over, and each shows its best turn.
//
//   findbench FOLDER      (every *.html and *.htm below it)
#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "extract/autofind/autofind.h"

#include "pagetiming.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
        start = time.process_time()
        doc = Document(data)
        doc.short_title()
        doc.summary()
        took.append((time.process_time() - start) * 1000)
    per_page.append(statistics.median(took))
print(statistics.median(per_page), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
)";

// Each of the three is measured this many times, in turn.
constexpr int kRepeats = 3;

struct MeasuredFigures {
    bool ran = false;
    double medianMs = 0, peakMiB = 0;
};

// Runs a command that prints its median milliseconds per page and its peak memory in KiB.
MeasuredFigures runMeasuring(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    MeasuredFigures figures;
    double peakKiB = 0;
    figures.ran = std::fscanf(pipe, "%lf %lf", &figures.medianMs, &peakKiB) == 2;
    const int status = ::pclose(pipe);
    figures.ran = figures.ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    figures.peakMiB = peakKiB / 1024.0;
    return figures;
}

// The command that runs readability-lxml over the pages; its script and page list go into `work`.
std::string readabilityCommand(const std::vector<fs::path>& pages, const fs::path& work) {
    const fs::path script = work / "readability_bench.py", list = work / "pages.txt";
    std::string listText;
    for (const fs::path& p : pages) listText += p.string() + "\n";
    files::writeWhole(files::fromFsName(script.string()), kReadabilityScript);
    files::writeWhole(files::fromFsName(list.string()), listText);
    // Debian's own interpreter sees the Debian package, whatever python3 comes first on the path.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return python + " '" + script.string() + "' " + std::to_string(pagetiming::kRounds) + " '" + list.string() +
           "' 2>/dev/null";
}

// The better of two measurements of the same thing: on a shared machine other programs only
// ever add time.
MeasuredFigures best(const MeasuredFigures& a, const MeasuredFigures& b) {
    if (!a.ran) return b;
    if (!b.ran) return a;
    MeasuredFigures out = a.medianMs <= b.medianMs ? a : b;
    out.peakMiB = std::max(a.peakMiB, b.peakMiB);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: findbench FOLDER\n");
        return 2;
    }
    const std::vector<fs::path> pages = pagetiming::savedPages(argv[1]);
    if (pages.empty()) {
        std::fprintf(stderr, "findbench: no *.html pages found in %s\n", argv[1]);
        return 1;
    }

    std::string work = (fs::temp_directory_path() / "findbench-XXXXXX").string();
    if (!::mkdtemp(work.data())) {
        std::perror("findbench: mkdtemp");
        return 1;
    }
    ArticleTemplate model;
    model.gbk = bytes::toLineList(files::readOrThrow(CHENGYUE_SOURCE_DIR "/data/inifile/model.htm"));
    model.utf8 = replaced(bytes::gbkToUtf8(model.gbk), "charset=gb2312", "charset=utf-8");

    // The three are measured in turn, kRepeats times over, and each keeps its best repetition:
    // a spell of load from other programs then weighs on none of them alone.
    std::vector<bool> found(pages.size());
    const auto load = [&](size_t n) { return files::readOrThrow(files::fromFsName(pages[n].string())); };
    const std::string writerCommand = std::string("'") + CHENGYUE_BUILD_DIR "/writerbench' '" + argv[1] + "'";
    const std::string pythonCommand = readabilityCommand(pages, work);
    MeasuredFigures finder, writer, readability;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        MeasuredFigures once;
        once.medianMs = pagetiming::msPerPage(pages.size(), load, [&](const std::string& page, size_t n, int) {
            found[n] = findAndWrite(page, model, files::fromFsName(work + "/article" + std::to_string(n) + ".htm"));
        });
        once.peakMiB = peakMiB();
        once.ran = true;
        finder = best(finder, once);
        // The engine's libraries would weigh on this program's memory: the writer runs in its own.
        writer = best(writer, runMeasuring(writerCommand));
        readability = best(readability, runMeasuring(pythonCommand));
    }
    const auto withoutBody = std::count(found.begin(), found.end(), false);

    std::printf("pages: %zu in %s (processor time; %d rounds each, the median round per page, then the median page;\n"
                "the best of %d repetitions taken in turn)\n",
                pages.size(), argv[1], pagetiming::kRounds, kRepeats);
    std::printf("finder, article file written:  %8.2f ms per page   peak memory %6.1f MiB   no body found: %ld\n",
                finder.medianMs, finder.peakMiB, withoutBody);
    if (writer.ran)
        std::printf("article writer, no rule:       %8.2f ms per page   peak memory %6.1f MiB\n", writer.medianMs,
                    writer.peakMiB);
    else
        std::printf("article writer: writerbench did not run (it is built beside findbench)\n");
    if (readability.ran) {
        std::printf("readability-lxml (Python):     %8.2f ms per page   peak memory %6.1f MiB\n", readability.medianMs,
                    readability.peakMiB);
        std::printf("readability-lxml / finder:     %8.1fx time per page, %.1fx peak memory\n",
                    readability.medianMs / finder.medianMs, readability.peakMiB / finder.peakMiB);
        if (writer.ran)
            std::printf("readability-lxml / writer:     %8.1fx time per page, %.1fx peak memory\n",
                        readability.medianMs / writer.medianMs, readability.peakMiB / writer.peakMiB);
    } else {
        std::printf("readability-lxml: not available (Debian package python3-readability, installed by "
                    "scripts/deps.sh); no comparison made\n");
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
