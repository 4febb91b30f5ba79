// Appending to list files in place, with a per-file index for the only-if-absent test.
#include "base/listfiles.h"

#include "base/bytes.h"
#include "base/files.h"

#include <cerrno>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A cached file is trusted only while both its size and its modification time match what stat
// reports now; the default size of -1 marks a file that has never been stamped.
struct Stamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
};

// Seconds and nanoseconds become one count: 5 s and 20 ns give 5000000020.
Stamp stampOf(const struct stat& st) {
    return {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::runtime_error writeError(const std::string& gbkPath) {
    return std::runtime_error(bytes::gbk(u8"无法写入文件：") + gbkPath);
}

// Orders the positions of a text's "/" by the rest of their line, so that every line that
// holds a given text starting with "/" is found with one ordered lookup.
struct SuffixLess {
    using is_transparent = void;
    // Points at the owning KnownFile's lowText. The set's order depends on that text, so the text
    // may only grow at its end, where no existing key changes.
    const std::string* text;

    // The key of a slash position: the text from there up to the first CR or LF, that is, the rest
    // of its line.
    std::string_view suffix(size_t at) const {
        const std::string_view rest = std::string_view(*text).substr(at);
        return rest.substr(0, rest.find_first_of("\r\n"));
    }
    bool operator()(size_t a, size_t b) const { return suffix(a) < suffix(b); }
    // These two overloads, with is_transparent, let lower_bound take a string_view without making
    // a position for it.
    bool operator()(size_t a, std::string_view b) const { return suffix(a) < b; }
    bool operator()(std::string_view a, size_t b) const { return a < suffix(b); }
};

// What is known of one list file since it was last read.
struct KnownFile {
    Stamp stamp;
    std::string lowText;  // the whole file, A-Z folded
    std::set<size_t, SuffixLess> slashes{SuffixLess{&lowText}};

    KnownFile() = default;
    KnownFile(const KnownFile&) = delete;  // the index points into lowText

    // Adds every "/" at or after `from`. The text before `from` ends with CR LF, so no earlier key
    // reaches into the new part.
    void indexFrom(size_t from) {
        for (size_t at = lowText.find('/', from); at != std::string::npos; at = lowText.find('/', at + 1))
            slashes.insert(at);
    }
    // A line starting with "/" and holding no line break can only occur starting at some slash,
    // inside that slash's line. lower_bound gives the smallest suffix not below it, which starts
    // with it if any suffix does: with lines "a/bc" and "/bd", "/b" finds "/bc". Other lines fall
    // back to a search of the whole text. An empty line is never held.
    bool holds(const std::string& lowLine) const {
        if (lowLine.empty()) return false;
        if (lowLine[0] != '/' || lowLine.find_first_of("\r\n") != std::string::npos)
            return lowText.find(lowLine) != std::string::npos;
        const auto it = slashes.lower_bound(std::string_view(lowLine));
        return it != slashes.end() && slashes.key_comp().suffix(*it).starts_with(lowLine);
    }
};

}  // namespace

// Keyed by the GBK path exactly as the caller spells it.
struct ListFiles::State {
    std::map<std::string, KnownFile> files;
};

ListFiles::ListFiles() : m_state(std::make_shared<State>()) {}

void ListFiles::reset() { m_state->files.clear(); }

void ListFiles::append(const std::string& gbkPath, const std::string& line, bool onlyIfAbsent) {
    const std::string fsPath = files::fsName(gbkPath);
    struct stat st {};
    const bool exists = ::stat(fsPath.c_str(), &st) == 0;
    auto known = m_state->files.find(gbkPath);
    // A vanished file, or one whose size or time changed, is read again from scratch.
    if (known != m_state->files.end() && (!exists || !(stampOf(st) == known->second.stamp))) {
        m_state->files.erase(known);  // changed behind our back: read it again
        known = m_state->files.end();
    }
    if (known == m_state->files.end()) {
        // A file that does not exist keeps an empty text and the size -1.
        known = m_state->files.try_emplace(gbkPath).first;
        if (exists) {
            // Saving a line list writes every line with CR LF; bring the file to that form once.
            const auto content = files::read(gbkPath);
            // The entry is dropped before throwing, so a later call tries the read again.
            if (!content) {
                m_state->files.erase(known);
                throw writeError(gbkPath);
            }
            const std::string normal = bytes::toLineList(*content);
            // Rewritten only when normalizing changed the bytes; writeWhole throws on failure.
            if (normal != *content) files::writeWhole(gbkPath, normal);
            known->second.lowText = bytes::lowerAscii(normal);
            known->second.indexFrom(0);
            // Stat again after the possible rewrite, so the stamp matches the file as it now is.
            if (::stat(fsPath.c_str(), &st) != 0) {
                m_state->files.erase(known);
                throw writeError(gbkPath);
            }
            known->second.stamp = stampOf(st);
        }
    }
    KnownFile& file = known->second;
    const std::string lowLine = bytes::lowerAscii(line);
    if (onlyIfAbsent && file.holds(lowLine)) return;

    const std::string added = line + "\r\n";
    // O_APPEND puts each write at the current end of the file; a missing file is created with mode
    // 0644.
    const int fd = ::open(fsPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_state->files.erase(known);
        throw writeError(gbkPath);
    }
    // The length to cut back to on failure. The stamp was just checked against the file, so its
    // size is the file's size; a file that did not exist starts from 0.
    const off_t before = exists ? off_t(file.stamp.size) : 0;
    size_t done = 0;
    while (done < added.size()) {
        const ssize_t n = ::write(fd, added.data() + done, added.size() - done);
        // An interrupted write is retried. A zero return or any other error stops the loop short,
        // and the check below catches it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    struct stat after {};
    // The stamp is taken from the open descriptor after writing; if fstat fails, the append counts
    // as failed.
    const bool ok = done == added.size() && ::fstat(fd, &after) == 0;
    if (!ok) {
        // Never leave half a line behind.
        if (::ftruncate(fd, before) != 0) { /* the error below is what the caller hears */ }
        ::close(fd);
        // A file that this call created is removed rather than left empty.
        if (!exists) ::unlink(fsPath.c_str());
        m_state->files.erase(known);
        throw writeError(gbkPath);
    }
    ::close(fd);
    // The cache grows by the lowered new line, and only the slashes in it are indexed.
    const size_t at = file.lowText.size();
    file.lowText += bytes::lowerAscii(added);
    file.indexFrom(at);
    // The stamp now describes the file with the new line, so the next call finds it unchanged.
    file.stamp = stampOf(after);
}

namespace outputlayout {
// Each name is built on the first call and returned by reference on every later one.
const std::string& defaultFolderName() {
    static const std::string name = bytes::gbk(u8"采集数据/");
    return name;
}
const std::string& sourceFolder() {
    static const std::string name = bytes::gbk(u8"源文件/");
    return name;
}
const std::string& linkListName() {
    static const std::string name = bytes::gbk(u8"链接列表.txt");
    return name;
}
const std::string& importListName() {
    static const std::string name = bytes::gbk(u8"导入文件列表.txt");
    return name;
}
const std::string& failedListName() {
    static const std::string name = bytes::gbk(u8"不能成功导入的文件.txt");
    return name;
}
const std::string& importListHeader() {
    static const std::string header = bytes::gbk(u8"澄岳文编软件导入文件列表");
    return header;
}
// The counts of removed files are dropped.
void removeStaleTemporaries(const std::string& outFolder) {
    files::removeStaleTemporaries(outFolder);
    files::removeStaleTemporaries(outFolder + sourceFolder());
}
}  // namespace outputlayout
