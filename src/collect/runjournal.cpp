// The run journal: a line per finished article, appended, in a hidden file of the output folder.
#include "collect/runjournal.h"

#include "base/bytes.h"
#include "base/files.h"
#include "base/listfiles.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The journal's file name inside the output folder; pathIn only appends it, so the folder must
// already end with "/".
const char* const kFileName = ".chengyue-run";
// read rejects any journal whose first whole line differs from this text, and the run then cannot
// be taken up.
const std::string kFirstLine = "chengyue run journal 1";

// Gives the words that endOf reads back, so the two must stay in step; a value outside the enum is
// written as "failed".
const char* endName(ArticleEnd end) {
    switch (end) {
    case ArticleEnd::Written: return "written";
    case ArticleEnd::NoArticle: return "noarticle";
    case ArticleEnd::Failed: return "failed";
    }
    return "failed";
}

// An unknown word gives no value, and read then rejects the whole journal.
std::optional<ArticleEnd> endOf(const std::string& name) {
    if (name == "written") return ArticleEnd::Written;
    if (name == "noarticle") return ArticleEnd::NoArticle;
    if (name == "failed") return ArticleEnd::Failed;
    return std::nullopt;
}

// Fields are separated by tabs; a field's own tabs, line breaks and backslashes are escaped.
std::string escaped(const std::string& text) {
    // Example: a reason "a<TAB>b" is written as "a\tb", so a record stays on one line with exactly
    // seven tab-separated fields.
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// The reverse of escaped: a backslash followed by any other character yields that character, and a
// lone backslash at the very end is kept as it is.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Splits at every tab: n tabs give n+1 fields, and an empty line gives one empty field, so
// fields[0] always exists.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

// Leaves the number syntax to bytes::parseInt; text it rejects gives no value.
std::optional<std::int64_t> numberOf(const std::string& text) {
    long long value = 0;
    if (!bytes::parseInt(text, value)) return std::nullopt;
    return value;
}

// One whole line added at the end: a kill between two articles leaves whole lines only.
void appendLine(const std::string& outFolder, const std::string& line, bool fresh) {
    const std::string path = files::fsName(runjournal::pathIn(outFolder));
    // fresh truncates for a new run's journal; otherwise O_APPEND puts each line after whatever is
    // already there.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : O_APPEND);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const std::string bytes = line + "\n";
    // The whole line goes in one write; a short write throws, and read ignores a trailing piece
    // that has no newline.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // errno is saved here because close may change it.
    const int error = errno;
    ::close(fd);
    if (written != ssize_t(bytes.size())) throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

// A list file back at a size the journal gave; -1 means the file was not there.
void cutTo(const std::string& gbkPath, std::int64_t size) {
    // A list that did not exist at the journal's start is removed; a list already missing is left
    // alone.
    if (size < 0) {
        if (files::exists(gbkPath) && !files::remove(gbkPath)) throw std::runtime_error("cannot remove " + files::fsName(gbkPath));
        return;
    }
    // read has already checked that the file is at least this long, so this only shortens it.
    if (::truncate(files::fsName(gbkPath).c_str(), size) != 0)
        throw std::runtime_error("cannot shorten " + files::fsName(gbkPath) + ": " + std::strerror(errno));
}

}  // namespace

namespace runjournal {

std::string pathIn(const std::string& outFolder) { return outFolder + kFileName; }

void start(const std::string& outFolder, std::int64_t importListSize, std::int64_t failedListSize) {
    // Writes the header and the start record as two lines in one write, replacing any older
    // journal.
    appendLine(outFolder, kFirstLine + "\nstart\t" + std::to_string(importListSize) + "\t" + std::to_string(failedListSize),
               true);
}

void record(const std::string& outFolder, const FinishedArticle& article, std::int64_t importListSize,
            std::int64_t failedListSize) {
    // The reason is field 5 and the retry address field 6; read maps them back in that order.
    appendLine(outFolder,
               "done\t" + std::to_string(article.linkIndex) + "\t" + std::to_string(importListSize) + "\t" +
                   std::to_string(failedListSize) + "\t" + endName(article.end) + "\t" + escaped(article.reason) + "\t" +
                   escaped(article.retryAddress),
               false);
}

std::optional<RunProgress> read(const std::string& outFolder, const std::string& linkListBytes) {
    const auto text = files::read(pathIn(outFolder));
    if (!text) return std::nullopt;
    // A changed link list would give the recorded link indexes other links, so its bytes must
    // match exactly.
    if (files::read(outFolder + outputlayout::linkListName()) != linkListBytes) return std::nullopt;
    RunProgress progress;
    bool started = false;
    size_t at = 0;
    int lineNumber = 0;
    // Only whole lines count: the last one may have been cut short.
    for (size_t end = text->find('\n'); end != std::string::npos; at = end + 1, end = text->find('\n', at), ++lineNumber) {
        const std::string line = text->substr(at, end - at);
        if (lineNumber == 0) {
            if (line != kFirstLine) return std::nullopt;
            continue;
        }
        const auto fields = fieldsOf(line);
        // Only one start record counts, and only before any done record.
        if (fields[0] == "start" && fields.size() == 3 && !started) {
            const auto importSize = numberOf(fields[1]), failedSize = numberOf(fields[2]);
            if (!importSize || !failedSize) return std::nullopt;
            progress.importListStart = *importSize;
            progress.failedListStart = *failedSize;
            started = true;
            continue;
        }
        // Any other record, a wrong field count, or a done record before start rejects the
        // journal.
        if (fields[0] != "done" || fields.size() != 7 || !started) return std::nullopt;
        const auto index = numberOf(fields[1]), importSize = numberOf(fields[2]), failedSize = numberOf(fields[3]);
        const auto end_ = endOf(fields[4]);
        // Link indexes must lie between 0 and 100,000,000.
        if (!index || !importSize || !failedSize || !end_ || *index < 0 || *index > 100'000'000) return std::nullopt;
        // Indexes must strictly rise: for example, a record for link 3 after one for link 5
        // rejects the journal.
        if (!progress.steps.empty() && *index <= progress.steps.back().article.linkIndex) return std::nullopt;
        RunProgress::Step step;
        step.article = {int(*index), *end_, unescaped(fields[6]), unescaped(fields[5])};
        step.importListSize = *importSize;
        step.failedListSize = *failedSize;
        progress.steps.push_back(std::move(step));
    }
    // A journal holding only its header line cannot be taken up.
    if (!started) return std::nullopt;
    // The list files must still hold what the journal counted.
    if (files::size(outFolder + outputlayout::importListName()) < progress.lastImportListSize()) return std::nullopt;
    if (files::size(outFolder + outputlayout::failedListName()) < progress.lastFailedListSize()) return std::nullopt;
    return progress;
}

void rewind(const std::string& outFolder, const RunProgress& progress) {
    // Example: if the last record says 1200 bytes and the import list now holds 1350, the list is
    // cut back to 1200, dropping the lines of an unfinished article.
    cutTo(outFolder + outputlayout::importListName(), progress.lastImportListSize());
    cutTo(outFolder + outputlayout::failedListName(), progress.lastFailedListSize());
}

// The result of the removal is not checked.
void finish(const std::string& outFolder) { files::remove(pathIn(outFolder)); }

}  // namespace runjournal
