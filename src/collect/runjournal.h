// The HTTP run's progress in its output folder, so that a run that was interrupted (the
// stop box, a crash, Ctrl-C, a kill) can go on where it was instead of starting over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How one article of the link list ended.
enum class ArticleEnd {
    Written,    // the writer finished it
    NoArticle,  // no article on its first page (the writer listed it as failed)
    Failed,     // a fetch or the writer failed; the address goes to the retry list
};

struct FinishedArticle {
    int linkIndex = 0;
    ArticleEnd end = ArticleEnd::Written;
    std::string retryAddress;  // the address put on the retry list, empty when none
    std::string reason;        // why it failed, for people; one line
};

// What the journal says of a run: where the list files stood at its start and after each
// finished article, in link order.
struct RunProgress {
    std::int64_t importListStart = 0, failedListStart = 0;
    struct Step {
        FinishedArticle article;
        std::int64_t importListSize = 0, failedListSize = 0;
    };
    std::vector<Step> steps;

    // Where the list files stood after the last finished article (at the start when none).
    std::int64_t lastImportListSize() const { return steps.empty() ? importListStart : steps.back().importListSize; }
    std::int64_t lastFailedListSize() const { return steps.empty() ? failedListStart : steps.back().failedListSize; }
};

namespace runjournal {

// The journal's path in an output folder (ending with "/").
std::string pathIn(const std::string& outFolder);

// A new journal for a run that has just written its list files' starting state.
void start(const std::string& outFolder, std::int64_t importListSize, std::int64_t failedListSize);
// Records a finished article and the list files' sizes after it.
void record(const std::string& outFolder, const FinishedArticle& article, std::int64_t importListSize,
            std::int64_t failedListSize);
// The progress of an interrupted run, when the folder holds a journal that can be taken up:
// a readable journal, list files at least as long as it says, and the same link list file.
std::optional<RunProgress> read(const std::string& outFolder, const std::string& linkListBytes);
// Puts the list files back where the last finished article left them. Throws when it cannot.
void rewind(const std::string& outFolder, const RunProgress& progress);
// The run is over: the journal goes.
void finish(const std::string& outFolder);

}  // namespace runjournal
