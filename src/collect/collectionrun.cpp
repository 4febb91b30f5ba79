// The collection run: the HTTP run and the browser retry pass with their list files.
#include "collect/collectionrun.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/listfiles.h"
#include "base/listtext.h"
#include "collect/prefetcher.h"
#include "extract/articlewriter.h"
#include "state/appcontext.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

using bytes::gbk;

struct Literals {
    std::string noLinks = gbk(u8"请先获取链接再进行采集");
    std::string httpAmount = gbk(u8"采集的数据量：");
    std::string retryAmount = gbk(u8"二次处理的数据量：");
    std::string amountTail = gbk(u8"条，正在处理，请耐心等待下...");
    std::string failedLine = gbk(u8"采集失败：");
    std::string timedOutLine = gbk(u8"页面加载超时：");
    std::string notLoadedLine = gbk(u8"页面加载失败：");
    std::string emptyPage = gbk(u8"网页内容为空");
    std::string noArticle = gbk(u8"网页上没有找到文章");
    std::string resumeQuestion = gbk(u8"继续上次未完成的采集？");
    std::string journalFailed = gbk(u8"无法记录采集进度：");
};

const Literals& lit() {
    static const Literals literals;
    return literals;
}

constexpr const char* kBlankPage = "about:blank";

// The step timer's interval from the loop time in seconds.
void setStepInterval(AppContext& ctx) {
    double seconds = 0;
    double ms = bytes::parseDouble(ctx.settings.Edit4.get(), seconds) ? std::nearbyint(seconds * 1000) : 0;
    // A negative or absurd loop time cannot be a timer interval either.
    if (!(ms >= 1)) ms = 1000;
    ctx.window.Timer1.interval = ms > INT_MAX ? INT_MAX : int(ms);
}

// The output folder, the default one when none is set, always ending with "/".
void settleOutputFolder(AppContext& ctx) {
    if (ctx.settings.Edit3->empty()) ctx.settings.Edit3 = ctx.folders.dataFolder + outputlayout::defaultFolderName();
    if (ctx.settings.Edit3->back() != '/') ctx.settings.Edit3 = ctx.settings.Edit3.get() + "/";
}

// The source-copy folder and the paths of the list files; the import list becomes the
// reprocessing list.
void prepareListFiles(AppContext& ctx) {
    const std::string out = ctx.settings.Edit3.get();
    files::makeDirs(out + outputlayout::sourceFolder());  // a folder that cannot be made shows at the first write
    ArticleState& a = ctx.article;
    a.failedListPath = out + outputlayout::failedListName();
    a.linkListPath = out + outputlayout::linkListName();
    a.importListPath = out + outputlayout::importListName();
    ctx.settings.Edit9 = a.importListPath;
    resetImportListIndex(ctx);
}

void writeImportListHeader(AppContext& ctx) { files::writeWhole(ctx.article.importListPath, outputlayout::importListHeader() + "\r\n"); }

void skipBlankLines(ListLines& list, int& index) {
    while (index < list.count() && isBlankLine(list.at(index))) ++index;
}

std::string amountText(const std::string& head, int amount) {
    return head + std::to_string(amount) + lit().amountTail;
}

void showItem(AppContext& ctx, int number, const std::string& address) {
    ctx.window.Label12 = std::to_string(number) + ":" + address;
}

void logFailure(AppContext& ctx, const std::string& address, const std::string& reason) {
    ctx.host->log(lit().failedLine + address + "  " + reason);
}

// The article under way ends: its pages are written (a page that cannot be is logged).
void finishArticleLogged(AppContext& ctx) {
    try {
        finishArticle(ctx);
    } catch (const std::exception& e) {
        logFailure(ctx, ctx.article.articleAddress, e.what());
    }
}

void startArticle(AppContext& ctx, const std::string& address, int firstPage) {
    finishArticleLogged(ctx);
    ArticleState& a = ctx.article;
    a.currentAddress = address;
    a.articleAddress = address;
    a.pageCounter = firstPage;
    a.articleText.clear();
}

void beginRun(AppContext& ctx, RunStage stage) {
    ctx.runStage = stage;
    ctx.window.Button40Enabled = false;
}

void endRun(AppContext& ctx) {
    finishArticleLogged(ctx);
    ctx.window.Timer1.enabled = false;
    ctx.window.retryPageTimer.enabled = false;
    ctx.window.Panel3Visible = false;
    ctx.runStage = RunStage::Idle;
    ctx.window.Button40Enabled = true;
}

// Loads an address of the retry pass, allowing it a bounded time to complete.
void loadInBrowser(AppContext& ctx, const std::string& address) {
    if (ctx.WebBrowser2) ctx.WebBrowser2->navigate(address);
    ctx.window.retryPageTimer.enabled = false;
    ctx.window.retryPageTimer.enabled = true;
}

void finishRetryPass(AppContext& ctx) {
    if (ctx.WebBrowser2) ctx.WebBrowser2->navigate(kBlankPage);
    endRun(ctx);
    if (ctx.retryPassEnded) ctx.retryPassEnded(ctx);
}

// The current address of the retry pass is done with: on to the next line, or the end.
void nextRetryAddress(AppContext& ctx) {
    ArticleState& a = ctx.article;
    ListLines retry(ctx.window.RichEdit3);
    ++a.linkIndex;
    if (a.linkIndex >= retry.count() || ctx.window.CheckBox2.get()) {
        finishRetryPass(ctx);
        return;
    }
    skipBlankLines(retry, a.linkIndex);
    if (a.linkIndex >= retry.count()) {
        finishRetryPass(ctx);
        return;
    }
    long long firstPage = 1;
    if (!bytes::parseInt(ctx.settings.Edit17.get(), firstPage) || firstPage < INT_MIN || firstPage > INT_MAX) firstPage = 1;
    startArticle(ctx, retry.at(a.linkIndex), int(firstPage));
    loadInBrowser(ctx, a.currentAddress);
    showItem(ctx, a.linkIndex, a.currentAddress);
    ctx.window.Panel3Visible = true;
    ctx.host->processEvents();
}

// A page of the retry pass that never showed: recorded as a page without an article, and
// the pass goes on with the next address.
void retryPageFailed(AppContext& ctx, const std::string& logHead) {
    const std::string& address = ctx.article.currentAddress;
    ctx.host->log(logHead + address);
    try {
        savestrtofile(ctx, ctx.article.failedListPath, address, false);
    } catch (const std::exception& e) {
        logFailure(ctx, address, e.what());
    }
    nextRetryAddress(ctx);
}

// The shared client's stop check follows the stop box while the HTTP run fetches.
class StopBoxConnected {
public:
    explicit StopBoxConnected(AppContext& ctx) : m_http(ctx.http), m_before(std::move(ctx.http.shouldStop)) {
        m_http.shouldStop = [&box = ctx.window.CheckBox2] { return box.get(); };
    }
    ~StopBoxConnected() { m_http.shouldStop = std::move(m_before); }
    StopBoxConnected(const StopBoxConnected&) = delete;
    StopBoxConnected& operator=(const StopBoxConnected&) = delete;

private:
    HttpClient& m_http;
    std::function<bool()> m_before;
};

}  // namespace

bool canResume(AppContext& ctx) {
    settleOutputFolder(ctx);
    return runjournal::read(ctx.settings.Edit3.get(), bytes::toLineList(ctx.window.RichEdit1.get())).has_value();
}

HttpRunResult runHttpStage(AppContext& ctx, const HttpRunOptions& options) {
    HttpRunResult run;
    ListLines links(ctx.window.RichEdit1);
    beginRun(ctx, RunStage::Fetching);
    ArticleState& a = ctx.article;
    setStepInterval(ctx);
    a.linkIndex = 0;
    settleOutputFolder(ctx);
    ctx.window.RichEdit3 = std::string();
    ctx.window.CheckBox2 = false;
    const std::string out = ctx.settings.Edit3.get();
    int firstIndex = 0;
    try {
        prepareListFiles(ctx);
        // Temporaries an earlier run left when it was killed mid-write go first.
        outputlayout::removeStaleTemporaries(out);
        std::optional<RunProgress> progress;
        if (options.resume) progress = runjournal::read(out, bytes::toLineList(ctx.window.RichEdit1.get()));
        if (progress) {
            // The lines of the article that was cut short go; what was finished stays.
            runjournal::rewind(out, *progress);
            for (const auto& step : progress->steps) {
                run.articles.push_back(step.article);
                if (!step.article.retryAddress.empty()) appendLine(ctx.window.RichEdit3, step.article.retryAddress);
            }
            if (!progress->steps.empty()) firstIndex = progress->steps.back().article.linkIndex + 1;
        } else {
            writeImportListHeader(ctx);
            files::writeWhole(a.linkListPath, bytes::toLineList(ctx.window.RichEdit1.get()));
            runjournal::start(out, files::size(a.importListPath), files::size(a.failedListPath));
        }
    } catch (const std::exception& e) {
        endRun(ctx);
        ctx.host->messageBox(e.what());
        return run;
    }
    run.started = true;

    const int count = links.count();
    ctx.window.Label9 = amountText(lit().httpAmount, count >= 2 ? count - 1 : count);
    ctx.window.Panel3Visible = true;
    ctx.host->processEvents();

    const StopBoxConnected stopBox(ctx);
    std::unique_ptr<RunPrefetcher> prefetcher;
    if (options.concurrency > 1)
        prefetcher = std::make_unique<RunPrefetcher>(ctx.http, options.concurrency, links.lines(),
                                                     [&ctx] { return ctx.settings.Edit16.get(); });
    int& index = a.linkIndex;
    // The plain fetch; an empty reply counts as a failure, since the article writer would
    // otherwise take whatever page the collection browser happens to show.
    const auto fetchPage = [&](int pageNumber) {
        std::string page = prefetcher ? prefetcher->fetch(index, pageNumber, a.currentAddress, a.pageCounter,
                                                          [&ctx] { ctx.host->processEvents(); })
                                      : ctx.http.get(a.currentAddress);
        if (page.empty()) throw std::runtime_error(lit().emptyPage);
        return page;
    };
    bool journalWorks = true;
    const auto stopAsked = [&] { return ctx.window.CheckBox2.get() || (options.stopAfterArticle && options.stopAfterArticle()); };

    index = firstIndex;
    skipBlankLines(links, index);
    while (index < links.count() && !stopAsked()) {
        skipBlankLines(links, index);
        if (index >= links.count()) break;  // trailing blank lines: nothing left to fetch
        startArticle(ctx, links.at(index), 1);
        FinishedArticle finished{index, ArticleEnd::Written, {}, {}};
        int pageNumber = 1;
        try {
            std::string page = fetchPage(pageNumber);
            showItem(ctx, index + 1, a.currentAddress);
            ctx.host->processEvents();
            std::string result = clwebnl(ctx, 0, "", std::move(page), 0);
            // Only a first page without an article is tried again; a later one ends the article.
            if (result == "no") {
                appendLine(ctx.window.RichEdit3, a.currentAddress);
                finished = {index, ArticleEnd::NoArticle, a.currentAddress, lit().noArticle};
            }
            while (!result.empty() && result != "no" && !ctx.window.CheckBox2.get()) {
                a.currentAddress = result;
                ++a.pageCounter;
                page = fetchPage(++pageNumber);
                result = clwebnl(ctx, 0, "", std::move(page), 0);
                showItem(ctx, index, a.currentAddress);
                ctx.host->processEvents();
            }
        } catch (const std::exception& e) {
            appendLine(ctx.window.RichEdit3, a.currentAddress);
            logFailure(ctx, a.currentAddress, e.what());
            finished = {index, ArticleEnd::Failed, a.currentAddress, e.what()};
        }
        // The pages of an article that ended on a failed fetch are written before the journal
        // counts it as finished.
        finishArticleLogged(ctx);
        // An article the stop box cut short is not finished: a run that takes this one up does it again.
        if (!ctx.window.CheckBox2.get()) {
            try {
                if (journalWorks) runjournal::record(out, finished, files::size(a.importListPath), files::size(a.failedListPath));
            } catch (const std::exception& e) {
                journalWorks = false;  // the collection goes on; only taking it up later is lost
                ctx.host->log(lit().journalFailed + e.what());
            }
            run.articles.push_back(finished);
            if (options.articleFinished) options.articleFinished(finished, pageNumber);
        }
        ++index;
    }
    skipBlankLines(links, index);
    run.completed = index >= links.count() && !ctx.window.CheckBox2.get();
    return run;
}

void Button40Click(AppContext& ctx) {
    if (ctx.runStage != RunStage::Idle) return;  // the button is disabled while a run is active
    if (ListLines(ctx.window.RichEdit1).count() == 0) {
        ctx.host->messageBox(lit().noLinks);
        return;
    }
    HttpRunOptions options;
    options.concurrency = std::clamp(ctx.settings.concurrency.get(), kMinConcurrency, kMaxConcurrency);
    options.resume = canResume(ctx) && ctx.host->askYesNo(lit().resumeQuestion);
    const HttpRunResult run = runHttpStage(ctx, options);
    if (!run.started) return;
    // The retry pass is not taken up later: once the list is worked through, the journal goes.
    if (run.completed) runjournal::finish(ctx.settings.Edit3.get());
    if (ListLines(ctx.window.RichEdit3).count() >= 1) Button3Click(ctx);
    else endRun(ctx);
}

void Button3Click(AppContext& ctx) {
    beginRun(ctx, RunStage::Retrying);
    ArticleState& a = ctx.article;
    setStepInterval(ctx);
    a.linkIndex = 0;
    settleOutputFolder(ctx);
    ListLines retry(ctx.window.RichEdit3);
    skipBlankLines(retry, a.linkIndex);
    ctx.window.CheckBox2 = false;
    if (a.linkIndex >= retry.count()) {
        endRun(ctx);
        return;
    }
    try {
        prepareListFiles(ctx);
        if (!files::exists(a.importListPath)) writeImportListHeader(ctx);
        if (!files::exists(a.linkListPath)) files::writeWhole(a.linkListPath, bytes::toLineList(ctx.window.RichEdit3.get()));
    } catch (const std::exception& e) {
        endRun(ctx);
        ctx.host->messageBox(e.what());
        return;
    }
    startArticle(ctx, retry.at(a.linkIndex), 1);
    loadInBrowser(ctx, a.currentAddress);
    ctx.window.Label9 = amountText(lit().retryAmount, retry.count() - 1);
    showItem(ctx, a.linkIndex + 1, a.currentAddress);
    ctx.window.Panel3Visible = true;
    ctx.host->processEvents();
}

void WebBrowser2DocumentComplete(AppContext& ctx, const std::string& address, bool loaded) {
    const bool blank = bytes::lowerAscii(address) == kBlankPage;
    ctx.window.Timer1.enabled = false;
    if (!blank && !loaded && ctx.runStage == RunStage::Retrying) {
        // The browser's error page is no article: never cut one from it.
        ctx.window.retryPageTimer.enabled = false;
        retryPageFailed(ctx, lit().notLoadedLine);
        return;
    }
    if (!blank && ctx.runStage == RunStage::Retrying) {
        ctx.window.retryPageTimer.enabled = false;
        ctx.window.Timer1.enabled = true;  // a full loop time from the last completed document
    }
    if (!blank || !ctx.WebBrowser2) return;
    try {
        if (ctx.WebBrowser2->hasDocument()) ctx.WebBrowser2->setDesignMode(true);
    } catch (const std::exception&) {
        // The blank page stays as it is; nothing depends on it.
    }
}

void Timer1Timer(AppContext& ctx) {
    ctx.window.Timer1.enabled = false;
    if (ctx.runStage != RunStage::Retrying) return;
    ArticleState& a = ctx.article;
    std::string result;
    try {
        result = clwebnl(ctx, 0, "", "", 1);
    } catch (const std::exception& e) {
        logFailure(ctx, a.currentAddress, e.what());
        result.clear();
    }
    if (!result.empty() && result != "no") {
        a.currentAddress = result;
        ++a.pageCounter;
        loadInBrowser(ctx, a.currentAddress);
        showItem(ctx, a.linkIndex, a.currentAddress);
        ctx.window.Panel3Visible = true;
        ctx.host->processEvents();
        return;
    }
    nextRetryAddress(ctx);
}

void retryPageTimerTimer(AppContext& ctx) {
    ctx.window.retryPageTimer.enabled = false;
    if (ctx.runStage != RunStage::Retrying) return;
    retryPageFailed(ctx, lit().timedOutLine);
}
