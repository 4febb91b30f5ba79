// The rule library update.
#include "online/libraryupdate.h"

#include "base/bytes.h"
#include "base/files.h"
#include "online/fileftpdown.h"
#include "online/servicepaths.h"
#include "online/softwareupdate.h"
#include "state/appcontext.h"

#include <exception>
#include <stdexcept>

namespace {

const std::string& kListFailed = bytes::gbk(u8"检测新的配置文件失败1!");
const std::string& kFileFailed = bytes::gbk(u8"检测新的配置文件失败2!");

// A name that stays inside the library folder.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::vector<ChangedLibraryFile> changedLibraryFiles(const std::vector<std::string>& remote,
                                                    const std::vector<std::string>& local) {
    std::vector<ChangedLibraryFile> changed;
    for (size_t i = 1; i < remote.size(); ++i) {
        if (i < local.size() && remote[i] <= local[i]) continue;
        const size_t space = remote[i].find(' ');
        if (space == std::string::npos) continue;
        std::string name = remote[i].substr(0, space);
        if (isPlainFileName(name)) changed.push_back({i, std::move(name)});
    }
    return changed;
}

bool swapLibraryFile(const std::string& folder, const std::string& name) {
    const std::string current = folder + name;
    const std::string backup = current + "~A";
    const std::string received = current + "~1";
    if (!files::isFile(received)) return false;
    files::remove(backup);
    const bool hadCurrent = files::exists(current);
    if (hadCurrent && !files::rename(current, backup))
        throw std::runtime_error(bytes::gbk(u8"无法替换文件：") + current);
    if (!files::rename(received, current)) {
        if (hadCurrent) files::rename(backup, current);
        throw std::runtime_error(bytes::gbk(u8"无法替换文件：") + current);
    }
    return true;
}

void updatepzfile(AppContext& ctx) {
    updatepzfile(ctx, LibraryFetch{
                          [&ctx](const std::string& address) { return ctx.http.get(address); },
                          [&ctx](const std::string& address, const std::string& destPath) {
                              fileftpdown(ctx, address, destPath, 2);
                          },
                      });
}

void updatepzfile(AppContext& ctx, const LibraryFetch& fetch) {
    ctx.host->processEvents();  // the window is painted before the request
    const std::string& iniFile = ctx.folders.iniFile;
    std::string reply;
    try {
        reply = fetch.text(serviceUrl(iniFile, kPzVersionPath) + ctx.window.Edit41.get());
    } catch (const std::exception& e) {
        // A server without a version list is no failure worth a message.
        const auto* http = dynamic_cast<const HttpError*>(&e);
        if (!http || http->kind() != HttpError::Kind::Status || http->status() != 404) ctx.host->messageBox(kListFailed);
        return;
    }

    if (reply.find("version") != std::string::npos) {
        const std::string folder = libraryFolder(ctx.folders);
        const std::vector<std::string> remote = bytes::splitLines(reply);
        const auto localText = files::read(folder + "pzversion");
        const std::vector<std::string> local =
            localText ? bytes::splitLines(*localText) : std::vector<std::string>{"version"};

        // A file that was not received keeps its old line, so the next start asks again.
        std::vector<std::string> saved = remote;
        try {
            for (const ChangedLibraryFile& file : changedLibraryFiles(remote, local)) {
                // A copy left from an earlier attempt is never taken for a received one.
                files::remove(folder + file.name + "~1");
                fetch.file(serviceUrl(iniFile, kLibraryFileFolder + file.name + kLibraryFileExt),
                           folder + file.name + "~1");
                if (!swapLibraryFile(folder, file.name))
                    saved[file.line] = file.line < local.size() ? local[file.line] : std::string();
            }
            files::writeWhole(folder + "pzversion", bytes::joinLines(saved));
        } catch (const std::exception&) {
            ctx.host->messageBox(kFileFailed);
            return;
        }
    }
    goright(ctx);
}
