// Files of the data folder, opened so that nothing outside it is ever read, and the folders
// served as they are (help, program downloads, demo site).
#include "servedfiles.h"

#include "serviceexchange.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// Files up to this size are answered from memory, exactly as the HTTP library answers
// them; larger ones go from the file to the socket. A text the client wants compressed is
// compressed in memory up to the second size, as the library does.
const off_t kInMemoryFile = 256 * 1024;
const off_t kCompressedFile = 2 * 1024 * 1024;

const int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO must not block the open

// The kernel resolves the path and refuses any step, "..", absolute or through a link,
// that would leave the folder. -2 when this kernel cannot do it.
int openBeneath(int rootFd, const std::string& relative) {
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) return -2;
    return int(fd);
}

bool beneath(const fs::path& path, const fs::path& root) {
    const std::string text = path.string(), prefix = root.string();
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
           (prefix.back() == '/' || text[prefix.size()] == '/');
}

// The types the HTTP library gives these extensions, so a file keeps its type whether it is
// answered from memory or from the file; "exe" is a program download.
const char* contentType(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"css", "text/css"}, {"csv", "text/csv"}, {"htm", "text/html"}, {"html", "text/html"},
        {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"txt", "text/plain"}, {"vtt", "text/vtt"},
        {"apng", "image/apng"}, {"avif", "image/avif"}, {"bmp", "image/bmp"}, {"gif", "image/gif"},
        {"png", "image/png"}, {"svg", "image/svg+xml"}, {"webp", "image/webp"}, {"ico", "image/x-icon"},
        {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"mp4", "video/mp4"}, {"mpeg", "video/mpeg"}, {"webm", "video/webm"}, {"mp3", "audio/mp3"},
        {"mpga", "audio/mpeg"}, {"weba", "audio/webm"}, {"wav", "audio/wave"}, {"otf", "font/otf"},
        {"ttf", "font/ttf"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
        {"7z", "application/x-7z-compressed"}, {"atom", "application/atom+xml"}, {"pdf", "application/pdf"},
        {"json", "application/json"}, {"rss", "application/rss+xml"}, {"tar", "application/x-tar"},
        {"xht", "application/xhtml+xml"}, {"xhtml", "application/xhtml+xml"}, {"xslt", "application/xslt+xml"},
        {"xml", "application/xml"}, {"gz", "application/gzip"}, {"zip", "application/zip"},
        {"wasm", "application/wasm"}, {"exe", "application/octet-stream"},
    };
    // The extension: letters and digits after the last dot, case as written.
    size_t start = path.size();
    while (start > 0 && std::isalnum(static_cast<unsigned char>(path[start - 1]))) --start;
    if (start == path.size() || start == 0 || path[start - 1] != '.') return nullptr;
    const std::string ext = path.substr(start);
    for (const auto& [name, type] : kTypes)
        if (ext == name) return type;
    return nullptr;
}

// The library compresses these types when the client accepts "br" or "gzip".
bool compressedOnRequest(const char* type, const httplib::Request& req) {
    if (!type) return false;
    const std::string_view t(type);
    const bool text = t.substr(0, 5) == "text/" || t == "image/svg+xml" || t == "application/json" ||
                      t == "application/xml" || t == "application/xhtml+xml";
    const std::string accepted = req.get_header_value("Accept-Encoding");
    return text && (accepted.find("br") != std::string::npos || accepted.find("gzip") != std::string::npos);
}

// No component climbs above the start ("a/../b" stays inside, "../a" does not).
bool staysInside(const std::string& path) {
    int depth = 0;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        const size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        const std::string_view part(path.data() + start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (--depth < 0) return false;
        } else {
            ++depth;
        }
    }
    return true;
}

bool readWhole(int fd, size_t size, std::string& out) {
    out.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

DataFolder::DataFolder(const fs::path& root) {
    std::error_code ec;
    m_root = fs::absolute(root, ec).lexically_normal();
    m_realRoot = fs::canonical(root, ec);
    m_rootFd = ::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

DataFolder::~DataFolder() {
    if (m_rootFd >= 0) ::close(m_rootFd);
}

int DataFolder::open(const std::string& relative) const {
    if (m_rootFd < 0 || relative.empty() || hasControlBytes(relative)) return -1;
    int fd = openBeneath(m_rootFd, relative);
    if (fd == -2) {
        // Without openat2: the path with its links resolved must still lie in the folder.
        std::error_code ec;
        const fs::path real = fs::canonical(m_root / relative, ec);
        fd = !ec && beneath(real, m_realRoot) ? ::open(real.c_str(), kOpenFlags | O_NOFOLLOW) : -1;
    }
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> DataFolder::read(const fs::path& path) const {
    std::error_code ec;
    const fs::path relative = fs::absolute(path, ec).lexically_normal().lexically_relative(m_root);
    if (ec || relative.empty() || *relative.begin() == "..") return std::nullopt;
    const int fd = open(relative.string());
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string data;
    const bool ok = ::fstat(fd, &info) == 0 && readWhole(fd, size_t(info.st_size), data);
    ::close(fd);
    if (!ok) return std::nullopt;
    return data;
}

bool hasControlBytes(const std::string& path) {
    return std::any_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

ServedFolders::ServedFolders(const DataFolder& data, const std::vector<std::pair<std::string, std::string>>& mounts)
    : m_data(data) {
    for (const auto& [mountPoint, folder] : mounts) {
        std::error_code ec;
        if (fs::is_directory(data.root() / folder, ec)) m_mounts.emplace_back(mountPoint, folder);
    }
}

bool ServedFolders::serve(const httplib::Request& req, httplib::Response& res) const {
    if (req.method != "GET" && req.method != "HEAD") return false;
    for (const auto& [mountPoint, folder] : m_mounts) {
        if (req.path.compare(0, mountPoint.size(), mountPoint) != 0) continue;
        const std::string sub = "/" + req.path.substr(mountPoint.size());
        if (!staysInside(sub)) continue;
        std::string relative = folder + sub;
        if (relative.back() == '/') relative += "index.html";
        const int fd = m_data.open(relative);
        if (fd < 0) continue;
        FileSlice file(fd, 0, 0);  // owns the descriptor from here on
        struct stat info {};
        if (::fstat(fd, &info) != 0) continue;
        const size_t size = size_t(info.st_size);
        const char* type = contentType(relative);

        if (info.st_size <= kInMemoryFile || (info.st_size <= kCompressedFile && compressedOnRequest(type, req))) {
            if (!readWhole(fd, size, res.body)) {
                res.body.clear();
                continue;
            }
            if (type) res.set_header("Content-Type", type);
            res.status = req.has_header("Range") ? 206 : 200;
            return true;
        }

        // The reply the library gives a file held in memory, with the body read from disk.
        size_t offset = 0, length = size;
        res.status = 200;
        if (!req.ranges.empty()) {
            auto [first, last] = req.ranges.front();
            const auto end = ssize_t(size);
            if (first == -1) {
                first = std::max<ssize_t>(0, end - last);
                last = end - 1;
            }
            if (last == -1) last = end - 1;
            offset = size_t(first);
            const size_t asked = size_t(last - first) + 1;
            res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                                std::to_string(offset + asked - 1) + "/" + std::to_string(size));
            res.status = offset < size ? 206 : 416;
            length = offset < size ? std::min(asked, size - offset) : 0;
        }
        res.set_header("Content-Length", std::to_string(length));
        if (type) res.set_header("Content-Type", type);
        else if (length > 0) res.set_header("Content-Type", "text/plain");  // as the library types a body
        if (req.method == "GET" && length > 0) {
            file.offset() = off_t(offset);
            file.length() = length;
            sendFileAfterHead(std::move(file));
        }
        return true;
    }
    return false;
}
