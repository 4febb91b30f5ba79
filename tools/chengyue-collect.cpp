// chengyue-collect: the collection without a window, for servers and scheduled jobs. It
// reads a settings file saved by the window, takes a link list (or harvests one from a list
// page over HTTP), runs the HTTP run with the same engine and writes the same files.
#include "app/startup.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/listtext.h"
#include "base/program.h"
#include "collect/collectionrun.h"
#include "collect/harvest.h"
#include "collect/runjournal.h"
#include "extract/articlewriter.h"
#include "rules/libraryfile.h"
#include "rules/settingsfile.h"
#include "state/appcontext.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Runs a collection from the command line with the window's engine. The arguments are parsed into
// Options, then the saved settings, the rule mode, the article template and, when present, the
// rule library are loaded into an AppContext whose host prints messages instead of asking. The
// links are read from a file, or harvested from a list page fetched over HTTP and handed to the
// harvest through FetchedListPage in place of a browser. runHttpStage then fetches with the chosen
// concurrency and reports each finished article to Progress, which draws a bar, prints lines or
// prints JSON. A SIGINT sets a flag that is checked after each article, and a resumed run starts
// its counts from the run journal.
const char* const kUsage =
    "usage: chengyue-collect --settings FILE.ini (--list LINKS.txt | --page LIST_PAGE_ADDRESS) --out FOLDER\n"
    "                        [--jobs N] [--resume] [--json]\n"
    "  --settings FILE  a settings file saved by the window (\"保存设置\")\n"
    "  --list FILE      the links to collect, one address per line\n"
    "  --page ADDRESS   harvest the links of this list page over HTTP, with the settings' link tests\n"
    "  --out FOLDER     the output folder\n"
    "  --jobs N         pages fetched at once, 1 to 32 (default: the settings' 并发数)\n"
    "  --resume         go on with an interrupted run in the output folder\n"
    "  --json           one JSON object per article on standard output\n"
    "  --help, --version\n"
    "Exit status: 0 every article written, 2 some failed, 1 usage or setup error, 130 interrupted\n"
    "(Ctrl-C ends the run after the current article; --resume goes on from there).\n";

// Exit codes as listed in the usage text; 130 follows the shell convention of 128 plus the number
// of SIGINT.
constexpr int kAllWritten = 0, kSetupError = 1, kSomeFailed = 2, kInterrupted = 130;

// A volatile sig_atomic_t is what a signal handler may write and the run may read without other
// synchronisation.
volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int) { g_interrupted = 1; }

// The program keeps text in GBK; whatever goes to the terminal is converted to UTF-8.
std::string utf8(const std::string& gbkText) { return bytes::gbkToUtf8(gbkText); }

std::string duration(double seconds) {
    // Rounds to the nearest second: 3725.4 becomes 3725, printed as "1:02:05", and 59.6 becomes
    // 60, printed as "1:00".
    const long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// What the user sees: a bar redrawn on a terminal, a line per article otherwise, or JSON.
class Progress {
public:
    enum class Mode { Bar, Lines, Json };

    // alreadyDone and alreadyFailed come from an interrupted earlier run; m_doneAtStart keeps the
    // speed counting only this run's articles.
    Progress(Mode mode, int total, int alreadyDone, int alreadyFailed)
        : m_mode(mode), m_total(total), m_done(alreadyDone), m_failed(alreadyFailed), m_doneAtStart(alreadyDone) {}

    void article(const FinishedArticle& a, const std::string& address, int pages) {
        ++m_done;
        // Any end other than Written counts as failed.
        const bool failed = a.end != ArticleEnd::Written;
        if (failed) ++m_failed;
        const std::string status = failed ? "failed" : "written";
        if (m_mode == Mode::Json) {
            // number is the link's position counted from 1; done and total are added after the
            // optional reason.
            std::string line = "{\"number\":" + std::to_string(a.linkIndex + 1) + ",\"address\":" + program::jsonString(utf8(address)) +
                               ",\"status\":\"" + status + "\",\"pages\":" + std::to_string(pages);
            if (failed) line += ",\"reason\":" + program::jsonString(utf8(a.reason));
            std::cout << line << ",\"done\":" << m_done << ",\"total\":" << m_total << "}\n" << std::flush;
            return;
        }
        std::string line = std::to_string(m_done) + "/" + std::to_string(m_total) + " " + status + " " + utf8(address);
        if (failed) line += "  " + utf8(a.reason);
        if (m_mode == Mode::Lines) {
            std::cout << line << "\n" << std::flush;
            return;
        }
        // A bar shows only failed articles as lines, printed above it as a log note.
        if (failed) note(line);
        drawBar();
    }

    // A line of the collection log, above the bar when there is one.
    void note(const std::string& utf8Line) {
        // Clears the bar's line on standard output before writing the note to standard error, and
        // redraws the bar only if it has already been drawn once.
        if (m_mode == Mode::Bar) std::cout << "\r\033[K" << std::flush;
        std::cerr << utf8Line << "\n" << std::flush;
        if (m_mode == Mode::Bar && m_barShown) drawBar();
    }

    void summary(bool interrupted) {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        std::string text = std::to_string(m_done) + " of " + std::to_string(m_total) + " articles, " +
                           std::to_string(m_done - m_failed) + " written, " + std::to_string(m_failed) + " failed, " +
                           duration(seconds) + (interrupted ? "; interrupted: --resume goes on from here" : "");
        // In JSON mode the summary goes to standard error, so standard output holds nothing but
        // one object per article.
        if (m_mode == Mode::Bar) std::cout << "\r\033[K";
        (m_mode == Mode::Json ? std::cerr : std::cout) << text << "\n" << std::flush;
    }

private:
    void drawBar() {
        m_barShown = true;
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        // Articles of this run per second. For example, 20 articles in 10 seconds gives 2.0/s, and
        // 100 articles left then give "0:50".
        const double rate = seconds > 0 ? (m_done - m_doneAtStart) / seconds : 0;
        const int width = 30;
        // Integer division: 7 of 20 articles fill 30 * 7 / 20 = 10 of the 30 places. With no
        // articles at all the bar is drawn full.
        const int filled = m_total > 0 ? width * m_done / m_total : width;
        std::string bar = "\r\033[K[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') + "] " +
                          std::to_string(m_done) + "/" + std::to_string(m_total);
        char figures[96];
        std::snprintf(figures, sizeof figures, "  %.1f/s  failed %d  left %s", rate, m_failed,
                      rate > 0 ? duration((m_total - m_done) / rate).c_str() : "?");
        std::cout << bar << figures << std::flush;
    }

    Mode m_mode;
    int m_total, m_done, m_failed, m_doneAtStart;
    bool m_barShown = false;
    Clock::time_point m_start = Clock::now();
};

// The window's questions have no one to answer them: boxes and log lines are printed.
struct ToolHost : Host {
    // Set only while the run is going, so log lines printed before and after the run skip the bar.
    Progress* progress = nullptr;
    void messageBox(const std::string& gbkText) override { std::cerr << "chengyue-collect: " << utf8(gbkText) << "\n"; }
    // Every yes or no question is answered no, and every file or folder dialog returns nothing, as
    // if it had been cancelled.
    bool askYesNo(const std::string&) override { return false; }
    void log(const std::string& gbkLine) override {
        if (progress) progress->note(utf8(gbkLine));
        else std::cerr << utf8(gbkLine) << "\n";
    }
    void processEvents() override {}
    void openExternally(const std::string&) override {}
    std::optional<std::string> chooseOpenFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

// The list page fetched over HTTP, shown to the harvest as its browser would show it.
class FetchedListPage : public Browser {
public:
    // The page is fetched once by main; the links come from its HTML with its address as the base,
    // and navigation and the editing commands do nothing.
    FetchedListPage(std::string address, std::string page) : m_address(std::move(address)), m_page(std::move(page)) {}
    void navigate(const std::string&) override {}
    std::string location() override { return m_address; }
    bool hasDocument() override { return true; }
    std::vector<std::string> links() override { return linksOfPage(m_page, m_address); }
    std::string bodyHtml() override { return m_page; }
    void setDesignMode(bool) override {}
    void setBodyStyle(const std::string&, const std::string&) override {}
    void saveCommand() override {}

private:
    std::string m_address;
    std::string m_page;
};

struct Options {
    std::string settings, list, page, out;
    std::optional<int> jobs;
    bool resume = false, json = false;
};

int usageError(const std::string& why) {
    std::cerr << "chengyue-collect: " << why << "\n" << kUsage;
    return kSetupError;
}

// Parses the command line; an exit code when the program ends here.
std::optional<int> parse(int argc, char** argv, Options& o) {
    // Each option that takes a value advances i past that value through value().
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string jobs;
        // An option with a missing value fails value() and falls through to the final else, which
        // reports it; an option given twice keeps its last value.
        if (arg == "--settings" && value(o.settings)) continue;
        if (arg == "--list" && value(o.list)) continue;
        if (arg == "--page" && value(o.page)) continue;
        if (arg == "--out" && value(o.out)) continue;
        if (arg == "--resume") o.resume = true;
        else if (arg == "--json") o.json = true;
        else if (arg == "--jobs" && value(jobs)) {
            long long n = 0;
            // The bounds are kMinConcurrency and kMaxConcurrency, the 1 to 32 named in the message
            // and in the usage text.
            if (!bytes::parseInt(jobs, n) || n < kMinConcurrency || n > kMaxConcurrency)
                return usageError("--jobs takes a whole number from 1 to 32, not " + jobs);
            o.jobs = int(n);
        } else {
            return usageError("unknown or incomplete option " + arg);
        }
    }
    if (o.settings.empty() || o.out.empty()) return usageError("--settings and --out are needed");
    // Exactly one link source is allowed: both or neither is a usage error.
    if (o.list.empty() == o.page.empty()) return usageError("give either --list or --page");
    return std::nullopt;
}

// The run's folder as the window has it: absolute, GBK, ending with "/".
std::string outputFolder(const std::string& fsPath) {
    // Made absolute against the working directory and normalised, so "runs/../out" run from /srv
    // becomes "/srv/out/" before the conversion to GBK.
    std::string folder = std::filesystem::absolute(fsPath).lexically_normal().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return files::fromFsName(folder);
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version are answered before any other option is parsed, and end the program with 0.
    if (program::answersHelpOrVersion(argc, argv, "chengyue-collect", kUsage)) return 0;
    Options o;
    if (const auto exit = parse(argc, argv, o)) return *exit;

    ToolHost host;
    AppContext ctx;
    ctx.host = &host;
    try {
        ctx.folders = makeFolders(runningProgramPath(argv[0]));
        // The file is checked first because getpz is given whatever path it is handed.
        if (!files::isFile(files::fromFsName(o.settings))) return usageError("no settings file " + o.settings);
        getpz(ctx.settings, host, files::fromFsName(o.settings));
        getRuleMode(ctx.settings, files::fromFsName(o.settings));
        if (!files::isFile(templateFile(ctx.folders)))
            return usageError("no article template " + files::fsName(templateFile(ctx.folders)));
        // The smart rule's library, where the window keeps it; pages without a row in it are left to
        // the automatic finder when the settings have it on, else to the built-in guesses.
        const std::string library = libraryFolder(ctx.folders) + "gzpzfile";
        if (files::isFile(library)) readwebpzfile(ctx, library);
        // Set after the settings are read, so the command line's output folder replaces the one
        // saved in the file.
        ctx.settings.Edit3 = outputFolder(o.out);

        if (!o.list.empty()) {
            const auto links = files::read(files::fromFsName(o.list));
            if (!links) return usageError("cannot read " + o.list);
            ctx.window.RichEdit1 = *links;
        } else {
            // listPage lives only inside this block, so WebBrowser1 is reset to null before it
            // goes away.
            FetchedListPage listPage(o.page, ctx.http.get(o.page));
            ctx.WebBrowser1 = &listPage;
            getweblinks(ctx);
            ctx.WebBrowser1 = nullptr;
        }
    } catch (const std::exception& e) {
        std::cerr << "chengyue-collect: " << utf8(e.what()) << "\n";
        return kSetupError;
    }
    // Without a single link the run stops with the same message the window shows and exit code 1.
    if (ListLines(ctx.window.RichEdit1).count() == 0) {
        host.messageBox(bytes::gbk(u8"请先获取链接再进行采集"));
        return kSetupError;
    }

    HttpRunOptions options;
    // --jobs, when given, takes the place of the settings' concurrency.
    options.concurrency = o.jobs.value_or(ctx.settings.concurrency.get());
    options.resume = o.resume;
    // Only a warning: options.resume stays set and the run goes on.
    if (o.resume && !canResume(ctx)) std::cerr << "chengyue-collect: no interrupted run of this list in " << o.out << "; starting anew\n";
    options.stopAfterArticle = [] { return g_interrupted != 0; };

    // JSON when asked for, a bar when standard output is a terminal, plain lines when it is piped
    // or redirected.
    const Progress::Mode mode = o.json ? Progress::Mode::Json : ::isatty(STDOUT_FILENO) ? Progress::Mode::Bar : Progress::Mode::Lines;
    std::optional<Progress> progress;
    ListLines links(ctx.window.RichEdit1);
    options.articleFinished = [&](const FinishedArticle& a, int pages) {
        // Guards articles reported while progress has not been created yet.
        if (!progress) return;
        progress->article(a, links.at(a.linkIndex), pages);
    };

    // The first Ctrl-C ends the run after the current article; a second one ends the program.
    struct sigaction interrupt {};
    interrupt.sa_handler = onInterrupt;
    // SA_RESETHAND restores the default action once the handler has run, which is what lets a
    // second Ctrl-C end the program.
    interrupt.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &interrupt, nullptr);

    // The run reports articles as they finish; those of an interrupted run come first.
    int before = 0, failedBefore = 0;
    if (options.resume) {
        // The journal is matched against the current link list; each recorded step is one article,
        // and those that did not end Written are counted as failed.
        if (const auto earlier = runjournal::read(ctx.settings.Edit3.get(), bytes::toLineList(ctx.window.RichEdit1.get()))) {
            before = int(earlier->steps.size());
            for (const auto& step : earlier->steps) failedBefore += step.article.end != ArticleEnd::Written;
        }
    }
    int total = 0;
    // Blank lines are not counted, so the total matches the articles the run can finish.
    for (const auto& line : links.lines()) total += isBlankLine(line) ? 0 : 1;
    progress.emplace(mode, total, before, failedBefore);
    host.progress = &*progress;

    const HttpRunResult run = runHttpStage(ctx, options);
    host.progress = nullptr;
    // A run that never started is a setup error.
    if (!run.started) return kSetupError;
    if (!run.completed) {
        // runjournal::finish is not called here, so the journal stays in the output folder and
        // --resume can go on from it.
        progress->summary(true);
        return kInterrupted;
    }
    // No browser here: what the window would retry in its browser is listed as failed,
    // unless the writer has listed it already (a page without an article).
    bool anyFailed = false;
    try {
        for (const auto& a : run.articles) {
            anyFailed = anyFailed || a.end != ArticleEnd::Written;
            // Only articles that ended Failed are appended to the failed list; other ends that are
            // not Written still make the exit code 2.
            if (a.end == ArticleEnd::Failed) savestrtofile(ctx, ctx.article.failedListPath, a.retryAddress, false);
        }
    } catch (const std::exception& e) {
        std::cerr << "chengyue-collect: " << utf8(e.what()) << "\n";
        return kSetupError;
    }
    // The journal is closed only once the failed list has been written, so an exception above
    // leaves it open for a resume.
    runjournal::finish(ctx.settings.Edit3.get());
    progress->summary(false);
    return anyFailed ? kSomeFailed : kAllWritten;
}
