// corpuscollect: the whole collector over a folder of saved article pages, as a user with no
// rule at all would run it. The folder is served unchanged on loopback; each site folder is one
// collection ("开始采集" over the addresses of its pages) with an empty rule library and the
// smart rule: with the automatic finder, with it and every cleaning and link option on (as a
// first start of the window has them), and with the built-in guesses only; the article pages
// land in OUTPUT/finder/<site>/, OUTPUT/finder-all-options/<site>/ and OUTPUT/guesses/<site>/.
// Prints the time of each and, when the folder holds score.py, its scores of the outputs.
//
//   corpuscollect FOLDER OUTPUT
#include "base/bytes.h"
#include "base/files.h"
#include "collect/collectionrun.h"
#include "state/appcontext.h"

#include "quiethost.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Prints the collection log: each line is a page that failed.
struct LoggingHost : QuietHost {
    int logLines = 0;
    void log(const std::string& gbkLine) override {
        ++logLines;
        std::printf("  log: %s\n", bytes::gbkToUtf8(gbkLine).c_str());
    }
};

struct Site {
    std::string name;
    std::vector<std::string> pages;  // file names in the site folder
};

std::vector<Site> sitesOf(const fs::path& folder) {
    std::vector<Site> sites;
    for (const auto& dir : fs::directory_iterator(folder)) {
        if (!dir.is_directory()) continue;
        Site site{dir.path().filename().string(), {}};
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().extension() == ".html") site.pages.push_back(e.path().filename().string());
        std::sort(site.pages.begin(), site.pages.end());
        if (!site.pages.empty()) sites.push_back(std::move(site));
    }
    std::sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.name < b.name; });
    return sites;
}

struct RunFigures {
    double seconds = 0;
    int failures = 0;
};

// One collection per site, as the window runs it, into out/<site>/.
struct Options {
    bool autofind = true;
    bool allOn = false;  // CheckBox6..CheckBox9: scripts, frames and links removed, the source address shown
};

RunFigures collectAll(const std::vector<Site>& sites, const std::string& server, const std::string& out, Options options,
                      const std::string& programFolder) {
    RunFigures figures;
    const auto start = Clock::now();
    for (const Site& site : sites) {
        LoggingHost host;
        AppContext ctx;
        ctx.host = &host;
        ctx.folders.appFolder = ctx.folders.dataFolder = programFolder;
        ctx.settings.autofind = options.autofind;
        if (options.allOn)
            for (BoundFlag* box : {&ctx.settings.CheckBox6, &ctx.settings.CheckBox7, &ctx.settings.CheckBox8,
                                   &ctx.settings.CheckBox9})
                *box = true;
        ctx.settings.Edit3 = out + site.name + "/";
        std::string links;
        for (const std::string& page : site.pages) links += server + "/" + site.name + "/" + page + "\r\n";
        ctx.window.RichEdit1 = links;
        Button40Click(ctx);
        figures.failures += host.logLines + (host.lastMessage.empty() ? 0 : 1);
        if (!host.lastMessage.empty())
            std::printf("  %s: %s\n", site.name.c_str(), bytes::gbkToUtf8(host.lastMessage).c_str());
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corpuscollect FOLDER OUTPUT\n");
        return 2;
    }
    const fs::path corpus = fs::absolute(argv[1]);
    const std::vector<Site> sites = sitesOf(corpus);
    if (sites.empty()) {
        std::fprintf(stderr, "corpuscollect: no site folders with *.html pages in %s\n", argv[1]);
        return 1;
    }
    size_t pageCount = 0;
    for (const Site& s : sites) pageCount += s.pages.size();

    httplib::Server server;
    if (!server.set_mount_point("/", corpus.string())) {
        std::fprintf(stderr, "corpuscollect: cannot serve %s\n", argv[1]);
        return 1;
    }
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string address = "http://127.0.0.1:" + std::to_string(port);

    // The program folder: the shipped article template in inifile/, as beside the program.
    const std::string output = files::fromFsName(fs::absolute(argv[2]).string()) + "/";
    const std::string programFolder = output + "program/";
    files::makeDirs(programFolder + "inifile/");
    files::copy(CHENGYUE_SOURCE_DIR "/data/inifile/model.htm", programFolder + "inifile/model.htm");

    std::printf("%zu pages in %zu site folders of %s, served on %s\n", pageCount, sites.size(), argv[1], address.c_str());
    const struct { const char* label; const char* folder; Options options; } runs[] = {
        {"with the automatic finder:", "finder", {}},
        {"the finder, every option on:", "finder-all-options", {.allOn = true}},
        {"built-in guesses only:", "guesses", {.autofind = false}},
    };
    std::string folders;
    for (const auto& run : runs) {
        const RunFigures figures = collectAll(sites, address, output + run.folder + "/", run.options, programFolder);
        std::printf("%-30s %6.2f s, %5.1f ms per page, %d failures logged -> %s%s/\n", run.label, figures.seconds,
                    figures.seconds * 1000 / pageCount, figures.failures, output.c_str(), run.folder);
        folders += " '" + output + run.folder + "'";
    }
    std::fflush(stdout);
    server.stop();
    serving.join();

    const fs::path scorer = corpus / "score.py";
    if (!fs::exists(scorer)) return 0;
    const std::string command = "python3 '" + scorer.string() + "'" + folders;
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
