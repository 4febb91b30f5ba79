// The rule library update.
#include "online/libraryupdate.h"

#include "base/bytes.h"
#include "base/files.h"
#include "extract/articlewriter.h"
#include "online/fileftpdown.h"
#include "online/servicepaths.h"
#include "online/softwareupdate.h"
#include "rules/libraryfile.h"
#include "state/appcontext.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <unistd.h>

namespace {

// The first is shown when the version list fails other than with a 404, the second when the file
// loop throws; the third prefixes a path in swapLibraryFile's errors.
const std::string& kListFailed = bytes::gbk(u8"检测新的配置文件失败1!");
const std::string& kFileFailed = bytes::gbk(u8"检测新的配置文件失败2!");
const std::string& kCannotReplace = bytes::gbk(u8"无法替换文件：");

// The names the program reads from the library folder, each checked in its own way.
const std::string kRuleLibraryName = "gzpzfile";
const std::string kTemplateName = "model.htm";
// isDownloadableName refuses this name, so the remote list can never name the local list as a file
// to fetch; updatepzfile writes it only after its loop.
const std::string kVersionListName = "pzversion";
constexpr size_t kMaxNameLength = 100;

// Keeps the current file under the backup name as well: a second name where the file
// system allows, else a copy written whole.
bool keepBackup(const std::string& current, const std::string& backup) {
    // A second name costs no copy and leaves current untouched. If linking fails, the content is
    // read and written out whole, and a failed read or write returns false.
    if (::link(files::fsName(current).c_str(), files::fsName(backup).c_str()) == 0) return true;
    const auto content = files::read(current);
    return content && files::tryWriteWhole(backup, *content);
}

}  // namespace

bool isDownloadableName(const std::string& name) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    };
    // A leading dot is refused, which keeps out "." and "..". With "/" not allowed, a name cannot
    // leave the library folder. Example: "rules.txt" passes, "../x" fails on its first character,
    // and "gzpzfile~A" fails on the "~".
    return !name.empty() && name.size() <= kMaxNameLength && name[0] != '.' && name != kVersionListName &&
           std::all_of(name.begin(), name.end(), allowed);
}

bool receivedFileIsUsable(const std::string& name, const std::string& path) {
    const std::int64_t size = files::size(path);
    if (size <= 0 || size > kMaxLibraryFileBytes) return false;
    if (name == kRuleLibraryName) {
        RuleLibrary library;
        // Parsing alone is not enough: a well-formed library with no rules would otherwise replace
        // a working one.
        return readwebpzfile(library, path) && library.count() > 0;
    }
    if (name == kTemplateName) {
        const auto page = files::read(path);
        return page && templateHoldsPlaceholders(*page);
    }
    return true;
}

std::vector<ChangedLibraryFile> changedLibraryFiles(const std::vector<std::string>& remote,
                                                    const std::vector<std::string>& local) {
    std::vector<ChangedLibraryFile> changed;
    // Index 0 is never compared or fetched. The comparison is std::string's byte order, not
    // numeric: remote "b.txt 2" against local "b.txt 10" counts as changed because "2" sorts after
    // "1".
    for (size_t i = 1; i < remote.size(); ++i) {
        if (i < local.size() && remote[i] <= local[i]) continue;
        const size_t space = remote[i].find(' ');
        // A line with no space names no file and is skipped; "gzpzfile 3" yields the name
        // "gzpzfile".
        if (space == std::string::npos) continue;
        std::string name = remote[i].substr(0, space);
        if (isDownloadableName(name)) changed.push_back({i, std::move(name)});
    }
    return changed;
}

bool swapLibraryFile(const std::string& folder, const std::string& name, const std::function<void()>& afterEachStep) {
    const std::string current = folder + name;
    const std::string backup = current + "~A";
    const std::string received = current + "~1";
    if (!files::isFile(received)) return false;
    const auto stepDone = [&] {
        if (afterEachStep) afterEachStep();
    };
    // Order matters. The stale backup goes first so the link can be made, and the backup exists
    // before the rename, so stopping after any step leaves a whole file under the name.
    if (files::exists(backup) && !files::remove(backup)) throw std::runtime_error(kCannotReplace + backup);
    stepDone();
    if (files::exists(current) && !keepBackup(current, backup)) throw std::runtime_error(kCannotReplace + backup);
    stepDone();
    if (!files::rename(received, current)) throw std::runtime_error(kCannotReplace + current);
    stepDone();
    return true;
}

void updatepzfile(AppContext& ctx) {
    // Flag 2 keeps fileftpdown from writing the hand-off list. Its result is dropped, so a failed
    // fetch shows only as a missing received file.
    updatepzfile(ctx, LibraryFetch{
                          [&ctx](const std::string& address) { return ctx.http.get(address); },
                          [&ctx](const std::string& address, const std::string& destPath) {
                              fileftpdown(ctx, address, destPath, 2, kMaxLibraryFileBytes);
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
        // Only an HTTP status 404 stays silent; any other status, HttpError kind or exception
        // shows the message. Either way goright is not reached.
        if (!http || http->kind() != HttpError::Kind::Status || http->status() != 404) ctx.host->messageBox(kListFailed);
        return;
    }

    // A reply without "version" is no list: nothing is fetched, the local list is kept, and
    // goright still runs.
    if (reply.find("version") != std::string::npos) {
        const std::string folder = libraryFolder(ctx.folders);
        const std::vector<std::string> remote = bytes::splitLines(reply);
        const auto localText = files::read(folder + kVersionListName);
        const std::vector<std::string> local =
            localText ? bytes::splitLines(*localText) : std::vector<std::string>{"version"};

        // A file not received, or refused, keeps its old line, so the next start asks again.
        std::vector<std::string> saved = remote;
        try {
            for (const ChangedLibraryFile& file : changedLibraryFiles(remote, local)) {
                const std::string received = folder + file.name + "~1";
                // A copy left from an earlier attempt is never taken for a received one.
                files::remove(received);
                fetch.file(serviceUrl(iniFile, kLibraryFileFolder + file.name + kLibraryFileExt), received);
                if (!files::isFile(received) || !receivedFileIsUsable(file.name, received)) {
                    files::remove(received);
                    files::remove(received + "~1");  // what a transfer cut at the size limit left
                    // Saving the old local line, or an empty one when the local list is shorter,
                    // makes the line compare as changed again next time: remote "model.htm 5"
                    // against saved "model.htm 4".
                    saved[file.line] = file.line < local.size() ? local[file.line] : std::string();
                    continue;
                }
                // A throw here skips the list write below, so every line of this run is asked for
                // again at the next start.
                swapLibraryFile(folder, file.name);
            }
            files::writeWhole(folder + kVersionListName, bytes::joinLines(saved));
        } catch (const std::exception&) {
            ctx.host->messageBox(kFileFailed);
            return;
        }
    }
    goright(ctx);
}
