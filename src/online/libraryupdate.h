// The rule library update: the server's version list against the local copy, line by
// line, and the download and swap of every library file whose line changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AppContext;

// The largest library file the update takes; its download stops there.
inline constexpr std::int64_t kMaxLibraryFileBytes = 16 * 1024 * 1024;

// One library file to fetch: its line in the version list and its name.
struct ChangedLibraryFile {
    size_t line;
    std::string name;
};
// The remote lines from index 1 on that sort after the local line at the same index
// (byte by byte), or that have no local line there, and that name a downloadable file
// (the text before the first space).
std::vector<ChangedLibraryFile> changedLibraryFiles(const std::vector<std::string>& remote,
                                                    const std::vector<std::string>& local);

// A name the version list may write in the library folder: letters, digits, "_", "-" and
// "." (not first), and not the version list itself. The program's own backups and
// temporaries all hold a "~", so the list never reaches them.
bool isDownloadableName(const std::string& name);
// True when the file received for `name` at `path` may replace the current one: not
// empty and at most kMaxLibraryFileBytes; the rule library must load with at least one
// rule; the article template must hold the title and body placeholders.
bool receivedFileIsUsable(const std::string& name, const std::string& path);

// Puts the received file folder + name + "~1" in place; the current file is kept as the
// backup name + "~A" (a second name for it, or a copy), then the received one is renamed
// over it, so the name always holds a whole file, whenever the program is stopped.
// `afterEachStep` runs after each change on disk (tests stop the process there). False
// when no file was received. Throws std::runtime_error when the backup cannot be made or
// the file cannot be put in place; the current copy then stays under its own name.
bool swapLibraryFile(const std::string& folder, const std::string& name,
                     const std::function<void()>& afterEachStep = {});

// How the update reaches the server: the version list as text (throws on failure) and
// one file into a path (fileftpdown's way: a failure shows only as a missing file), at
// most kMaxLibraryFileBytes.
struct LibraryFetch {
    std::function<std::string(const std::string& address)> text;
    std::function<void(const std::string& address, const std::string& destPath)> file;
};

// The update through the shared client and fileftpdown (flag 2). A file that was not
// received or is not usable leaves the current one and its old line in the local list,
// so the next start asks for it again.
void updatepzfile(AppContext& ctx);
void updatepzfile(AppContext& ctx, const LibraryFetch& fetch);
