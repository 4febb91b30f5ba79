// The rule library update: the server's version list against the local copy, line by
// line, and the download and swap of every library file whose line changed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct AppContext;

// One library file to fetch: its line in the version list and its name.
struct ChangedLibraryFile {
    size_t line;
    std::string name;
};
// The remote lines from index 1 on that sort after the local line at the same index
// (byte by byte), or that have no local line there, and that name a file: the text
// before the first space, not empty and without a folder in it.
std::vector<ChangedLibraryFile> changedLibraryFiles(const std::vector<std::string>& remote,
                                                    const std::vector<std::string>& local);

// Puts the received file folder + name + "~1" in place; the current file becomes the
// backup name + "~A". False when no file was received. Throws std::runtime_error when the
// file cannot be put in place; the current copy then stays under its own name.
bool swapLibraryFile(const std::string& folder, const std::string& name);

// How the update reaches the server: the version list as text (throws on failure) and
// one file into a path (fileftpdown's way: a failure shows only as a missing file).
struct LibraryFetch {
    std::function<std::string(const std::string& address)> text;
    std::function<void(const std::string& address, const std::string& destPath)> file;
};

// The update through the shared client and fileftpdown (flag 2).
void updatepzfile(AppContext& ctx);
void updatepzfile(AppContext& ctx, const LibraryFetch& fetch);
