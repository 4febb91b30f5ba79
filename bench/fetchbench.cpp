// fetchbench: 2,000 demo pages from chengyue-server with the plain fetch, with a fresh
// curl process per address, and with one curl process given every address; then the
// full HTTP run (fetch, cut, write) over 2,000 demo articles against fetching them alone.
#include "collect/collectionrun.h"
#include "net/httpclient.h"
#include "state/appcontext.h"

#include "quiethost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The current environment, handed on to every spawned process.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFetches = 2000;

// Spawns args[0] as found on PATH, with its stdout sent to outputPath (created or truncated), and
// waits for it. Returns the exit status, or -1 when the spawn fails or the child does not exit
// normally.
int run(const std::vector<std::string>& args, const char* outputPath = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    // posix_spawnp takes a non-const argv; the strings in args outlive the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kArticles = 2000;

// kArticles distinct articles under demo/bench/ of the data folder, copies of the demo's
// one-page articles (the script-written one left out); their paths under demo/.
std::vector<std::string> makeBenchArticles(const fs::path& data) {
    const fs::path news = data / "demo" / "news" / "2024" / "03";
    std::vector<std::string> sources;
    for (const auto& entry : fs::directory_iterator(news)) {
        const std::string name = entry.path().filename().string();
        const std::string stem = entry.path().stem().string();
        const bool continued = fs::exists(news / (stem + "_2.html")) || fs::exists(news / (stem + "-2.html"));
        if (name.find_first_of("_-") == std::string::npos && !continued && name != "1018.html")
            sources.push_back(entry.path().string());
    }
    // Sorted because directory_iterator gives no fixed order; this keeps the copies the same from
    // run to run.
    std::sort(sources.begin(), sources.end());
    fs::create_directories(data / "demo" / "bench");
    std::vector<std::string> paths;
    for (int i = 0; i < kArticles; ++i) {
        const std::string name = std::to_string(10000 + i) + ".html";
        fs::copy_file(sources[size_t(i) % sources.size()], data / "demo" / "bench" / name);
        paths.push_back("bench/" + name);
    }
    return paths;
}

}  // namespace

int main() {
    // A copy of the server's data, to which the run's articles are added.
    const fs::path data = fs::temp_directory_path() / ("fetchbench-data-" + std::to_string(getpid()));
    // The articles are added to this copy, so the server folder in the source tree is left as it
    // was.
    fs::copy(fs::path(CHENGYUE_SOURCE_DIR) / "server" / "data", data, fs::copy_options::recursive);
    const std::vector<std::string> articlePaths = makeBenchArticles(data);
    const fs::path log = fs::temp_directory_path() / ("fetchbench-server-" + std::to_string(getpid()) + ".log");

    // The server, its log in a file so that 2,000 log lines never block it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server's stdout goes to the log file, and its first line is read back below for the
    // address.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = std::string(CHENGYUE_BUILD_DIR) + "/chengyue-server";
    const std::string dataArg = data.string();
    // Port 0 is passed; the real address comes only from the log line.
    char* serverArgs[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--port"), const_cast<char*>("0"),
                          const_cast<char*>("--data"), const_cast<char*>(dataArg.c_str()), nullptr};
    pid_t server = 0;
    if (posix_spawn(&server, program.c_str(), &actions, nullptr, serverArgs, environ) != 0) {
        std::cerr << "cannot start " << program << "\n";
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::string first;
    // Polls up to 100 times at 50 ms, about 5 seconds in all, until the log has a first line.
    for (int i = 0; i < 100 && first.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(log);
        std::getline(in, first);
    }
    if (first.rfind("listening on ", 0) != 0) {
        std::cerr << "chengyue-server did not start\n";
        kill(server, SIGTERM);
        return 1;
    }
    const std::string base = "http://" + first.substr(std::string("listening on ").size());

    // The demo article pages, repeated up to 2,000 addresses.
    std::vector<std::string> pages;
    for (const auto& entry : fs::recursive_directory_iterator(data / "demo"))
        if (entry.path().extension() == ".html" && entry.path().parent_path().filename() != "bench")
            pages.push_back(base + "/demo/" + fs::relative(entry.path(), data / "demo").generic_string());
    std::vector<std::string> urls;
    // Demo pages are repeated in turn until there are kFetches addresses.
    for (int i = 0; i < kFetches; ++i) urls.push_back(pages[size_t(i) % pages.size()]);

    HttpClient http;
    auto start = Clock::now();
    size_t bytes = 0;
    // The bytes are summed only to print the total size.
    for (const auto& url : urls) bytes += http.get(url).size();
    const double plain = secondsSince(start);

    start = Clock::now();
    // Each fetch here includes starting a new process.
    for (const auto& url : urls) run({"curl", "-s", "-o", "/dev/null", url});
    const double fresh = secondsSince(start);

    const fs::path config = fs::temp_directory_path() / ("fetchbench-" + std::to_string(getpid()) + ".curlrc");
    {
        std::ofstream out(config);
        // One url line and one output line per address, so a single curl process fetches all of
        // them.
        for (const auto& url : urls) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
    start = Clock::now();
    run({"curl", "-s", "-K", config.string()});
    const double single = secondsSince(start);

    // The full HTTP run over kArticles distinct articles, against fetching the same pages alone.
    std::vector<std::string> articles;
    std::string links;
    for (const auto& path : articlePaths) {
        articles.push_back(base + "/demo/" + path);
        // The addresses, one per CRLF-ended line, become the run's link list.
        links += articles.back() + "\r\n";
    }
    const fs::path out = fs::temp_directory_path() / ("fetchbench-run-" + std::to_string(getpid()));
    QuietHost host;
    AppContext ctx;
    ctx.host = &host;
    ctx.folders.appFolder = ctx.folders.dataFolder = std::string(CHENGYUE_BUILD_DIR) + "/";  // inifile/model.htm
    ctx.settings.Edit3 = out.string() + "/";
    ctx.settings.RadioButton3 = false;  // the manual rule: <h1 ...</h1>, <div "content" ...</div>
    ctx.settings.RadioButton4 = true;
    ctx.window.RichEdit1 = links;

    start = Clock::now();
    // The same client fetches the same articles just before the run, giving the fetch-only time to
    // compare with.
    for (const auto& url : articles) http.get(url);
    const double fetchOnly = secondsSince(start);
    start = Clock::now();
    Button40Click(ctx);
    const double fullRun = secondsSince(start);
    if (!host.lastMessage.empty()) std::cerr << "message: " << host.lastMessage << "\n";
    // Any text in RichEdit3 after the run counts as failed articles.
    const bool failures = !ctx.window.RichEdit3->empty();

    kill(server, SIGTERM);
    // Waiting after SIGTERM reaps the server before its data folder is removed.
    waitpid(server, nullptr, 0);
    fs::remove(config);
    fs::remove(log);
    fs::remove_all(out);
    fs::remove_all(data);

#ifdef NDEBUG
    const char* build = "optimised build";
#else
    const char* build = "debug build: the plain fetch's own code is not optimised";
#endif
    std::printf("%d fetches of %zu demo pages (%zu bytes in all) from chengyue-server (%s)\n", kFetches,
                pages.size(), bytes, build);
    std::printf("  plain fetch, one after another : %7.3f s  (%6.3f ms per page)\n", plain, plain * 1000 / kFetches);
    std::printf("  a fresh curl process per page  : %7.3f s  (%6.3f ms per page)\n", fresh, fresh * 1000 / kFetches);
    std::printf("  one curl process, every page   : %7.3f s  (%6.3f ms per page)\n", single, single * 1000 / kFetches);
    // The targets are printed only; the exit status is 0 whatever the ratios.
    std::printf("  plain / one curl  : %.2f  (target: at most 1.10)\n", plain / single);
    std::printf("  fresh curl / plain: %.2f\n", fresh / plain);
    std::printf("full HTTP run over %d distinct demo articles, written under %s%s\n", kArticles,
                out.parent_path().c_str(), failures ? " (SOME ARTICLES FAILED)" : "");
    std::printf("  fetching those pages alone     : %7.3f s\n", fetchOnly);
    std::printf("  fetch, cut and write (the run) : %7.3f s  (%6.1f articles per second)\n", fullRun,
                kArticles / fullRun);
    // A ratio near 1 means cutting and writing add little to the time spent fetching.
    std::printf("  run / fetch only  : %.2f  (target: at most 1.25)\n", fullRun / fetchOnly);
    return 0;
}
