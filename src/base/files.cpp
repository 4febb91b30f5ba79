// File-system access with whole-file writes.
#include "base/files.h"

#include "base/bytes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace files {

namespace {

// A temporary is the target's name, this mark and six characters that mkstemp picks.
constexpr std::string_view kTemporaryMark = ".~wr";
// The six trailing characters of the mkstemp template, which mkstemp replaces.
constexpr size_t kTemporaryUnique = 6;

// The name needs at least one byte before the mark, then the mark, then six letters or digits.
// "a.txt.~wrQ2x9Lb" matches; ".~wrQ2x9Lb" alone does not.
bool isTemporaryName(std::string_view name) {
    if (name.size() <= kTemporaryMark.size() + kTemporaryUnique) return false;
    const size_t mark = name.size() - kTemporaryUnique - kTemporaryMark.size();
    if (name.substr(mark, kTemporaryMark.size()) != kTemporaryMark) return false;
    for (char c : name.substr(name.size() - kTemporaryUnique))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

// Paths are held as GBK inside the program and handed to the file system as UTF-8; fromFsName
// turns them back.
std::string fsName(const std::string& gbkPath) { return bytes::gbkToUtf8(gbkPath); }
std::string fromFsName(const std::string& fsPath) { return bytes::utf8ToGbk(fsPath); }

bool exists(const std::string& p) {
    std::error_code ec;
    // The error_code forms do not throw; an empty path or any error counts as absent.
    return !p.empty() && fs::exists(fs::path(fsName(p)), ec);
}
bool isFile(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(fs::path(fsName(p)), ec);
}
bool isDir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(fs::path(fsName(p)), ec);
}
std::int64_t size(const std::string& p) {
    std::error_code ec;
    const auto s = fs::file_size(fs::path(fsName(p)), ec);
    // -1 on any error, a missing file included.
    return ec ? -1 : std::int64_t(s);
}

std::optional<std::string> read(const std::string& p) {
    if (p.empty()) return std::nullopt;
    std::ifstream in(fs::path(fsName(p)), std::ios::binary);
    if (!in) return std::nullopt;
    try {
        // A read error (a folder opens, then fails to read) throws out of the iterator.
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return data;
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
}

std::string readOrThrow(const std::string& p) {
    auto data = read(p);
    // The message text is converted to GBK like the program's other strings.
    if (!data) throw std::runtime_error(bytes::gbk(u8"无法读取文件：") + p);
    return *data;
}

// Writes may be partial, so this loops until every byte is out. A write interrupted by a signal is
// retried; any other error fails.
static bool writeAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

static void writeThroughTemporary(const std::string& p, const std::string& content, bool waitForDisk,
                                 unsigned mode) {
    const fs::path target(fsName(p));
    std::error_code ec;
    // A failure here is not checked; mkstemp then fails and the call throws.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string tmpl = target.string() + std::string(kTemporaryMark) + std::string(kTemporaryUnique, 'X');
    // The temporary sits next to the target, so the rename below stays on one file system and
    // replaces the target in one step. A reader sees either the old content or the new.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error(bytes::gbk(u8"无法写入文件：") + p);
    bool ok = writeAll(fd, content);
    // Each step is evaluated before `&& ok`, so every step runs even after an earlier failure.
    // EINVAL from fsync, a file that cannot be synced, is not counted as a failure.
    if (waitForDisk) ok = (::fsync(fd) == 0 || errno == EINVAL) && ok;
    // mkstemp makes the file private; give it the permissions asked for.
    ok = ::fchmod(fd, mode_t(mode)) == 0 && ok;
    ok = (::close(fd) == 0) && ok;
    // The target is replaced only when writing, syncing, permissions and closing all succeeded.
    // Otherwise the temporary is removed and the call throws.
    if (ok) ok = ::rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        throw std::runtime_error(bytes::gbk(u8"无法写入文件：") + p);
    }
}

void writeWhole(const std::string& p, const std::string& content, unsigned mode) {
    writeThroughTemporary(p, content, true, mode);
}

void writeWholeUnsynced(const std::string& p, const std::string& content) {
    // Skips fsync and always uses permissions 0644.
    writeThroughTemporary(p, content, false, 0644);
}

bool tryWriteWhole(const std::string& p, const std::string& content) {
    try {
        // Uses writeWhole's default mode; any exception from it becomes false.
        writeWhole(p, content);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int removeStaleTemporaries(const std::string& folder) {
    int removed = 0;
    std::error_code ec;
    // An error opening or advancing the listing ends the walk; the count so far is returned.
    for (fs::directory_iterator it(fs::path(fsName(folder)), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        // Only regular files named the way writeThroughTemporary names its temporaries are
        // removed.
        if (!isTemporaryName(it->path().filename().string()) || !it->is_regular_file(entryError)) continue;
        // One that cannot be removed is left; the next run tries again.
        if (fs::remove(it->path(), entryError)) ++removed;
    }
    return removed;
}

bool makeDirs(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    const fs::path d(fsName(folder));
    fs::create_directories(d, ec);
    // True when the folder exists afterwards, whether it was made now or already existed.
    return fs::is_directory(d, ec);
}

bool remove(const std::string& p) {
    std::error_code ec;
    // False both when nothing was there and on error.
    return fs::remove(fs::path(fsName(p)), ec) && !ec;
}

bool rename(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(fs::path(fsName(from)), fs::path(fsName(to)), ec);
    return !ec;
}

bool copy(const std::string& from, const std::string& to) {
    std::error_code ec;
    // An existing target is overwritten.
    fs::copy_file(fs::path(fsName(from)), fs::path(fsName(to)), fs::copy_options::overwrite_existing, ec);
    return !ec;
}

std::string folderOf(const std::string& p) {
    // Only "/" counts as a separator here. The folder keeps its trailing slash, and a path without
    // one gives empty.
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string canonical(const std::string& p) {
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and normalises the rest. On any
    // error, the path is returned as given.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(fsName(p)), ec), ec);
    return ec ? p : fromFsName(resolved.string());
}

}  // namespace files
