// The file transfer with its partial file "~1" and the resume rule.
#include "online/fileftpdown.h"

#include "base/bytes.h"
#include "base/files.h"
#include "online/softwareupdate.h"
#include "state/appcontext.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The open partial file; closed on every way out.
class OpenFile {
public:
    explicit OpenFile(const std::string& gbkPath)
        : m_fd(::open(files::fsName(gbkPath).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {}
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    bool cutTo(std::int64_t length) { return ::ftruncate(m_fd, length) == 0; }
    bool close() {
        if (m_fd < 0) return true;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

// A partial file may be resumed only for the version the hand-off list names in its
// fourth line; a shorter list counts as another version.
bool mayResume(const AppContext& ctx) {
    const auto list = files::read(ctx.folders.handoffFile);
    if (!list) return false;
    const auto lines = bytes::splitLines(*list);
    return lines.size() >= 4 && lines[3] == ctx.offeredVersion;
}

}  // namespace

std::string downloadAddress(const std::string& address) {
    if (bytes::lowerAscii(address).find("http://") == std::string::npos) return "http://" + address;
    return address;
}

std::string fileftpdown(AppContext& ctx, const std::string& address, const std::string& destPath, int flag,
                        std::int64_t maxBytes) {
    HttpClient& http = ctx.http;
    http.transfer.resumeOffset = 0;
    const std::string url = downloadAddress(address);

    std::int64_t announced = -1;
    try {
        announced = http.head(url);
    } catch (const HttpError& e) {
        // No address record: the file at the destination, if any, stands as it is.
        return e.kind() == HttpError::Kind::NoAddressRecord ? destPath : std::string();
    } catch (const std::exception&) {
        return {};
    }

    const std::string partPath = destPath + "~1";
    if (files::exists(partPath) && !mayResume(ctx)) files::remove(partPath);

    files::makeDirs(files::folderOf(partPath));
    OpenFile part(partPath);
    if (!part.isOpen()) return "error";

    std::int64_t offset = 0;
    std::int64_t rangeEnd = -1;
    const std::int64_t partSize = files::size(partPath);
    if (partSize > 0) {
        // The last byte on disk is fetched again, so a one-byte file starts over.
        rangeEnd = http.head(url);
        offset = partSize - 1;
        http.transfer.resumeOffset = offset;
    }

    ctx.window.Panel4Visible = true;
    if (flag == 1) {
        if (ctx.writeHandoffList) ctx.writeHandoffList(ctx);
        else addsjfile(ctx);
    }

    try {
        // The file never grows past the size the server announced for it, nor past the caller's limit.
        std::int64_t limit = maxBytes;
        if (announced > 0 && (limit <= 0 || announced < limit)) limit = announced;
        http.getIntoFile(url, part.fd(), offset, rangeEnd, limit);
    } catch (const std::exception&) {
        // Keep what the file validly holds for a later resumption.
        part.cutTo(http.transfer.resumeOffset + http.transfer.bytesReceived);
        part.close();
        return {};
    }
    // The body may be shorter than a stale tail left in the file.
    const bool whole = part.cutTo(http.transfer.resumeOffset + http.transfer.bytesReceived);
    if (!part.close() || !whole) return {};
    files::remove(destPath);
    if (!files::rename(partPath, destPath)) return {};
    return destPath;
}
