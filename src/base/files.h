// File-system access for the engine: paths are GBK byte strings, converted to the
// system's UTF-8 names only here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace files {

std::string fsName(const std::string& gbkPath);     // GBK path -> name for the file system
std::string fromFsName(const std::string& fsPath);  // and back

bool exists(const std::string& gbkPath);             // a file or a folder
bool isFile(const std::string& gbkPath);
bool isDir(const std::string& gbkPath);
std::int64_t size(const std::string& gbkPath);       // -1 when missing

// Whole file, or nothing when it cannot be read.
std::optional<std::string> read(const std::string& gbkPath);
// Reads the whole file or throws std::runtime_error naming the file.
std::string readOrThrow(const std::string& gbkPath);

// Writes the file whole: a temporary file in the same folder, then a rename over the
// target. Creates the folder. Throws std::runtime_error naming the file; the target is
// then unchanged. The new file gets the permission bits `mode`.
void writeWhole(const std::string& gbkPath, const std::string& content, unsigned mode = 0644);
bool tryWriteWhole(const std::string& gbkPath, const std::string& content);
// As writeWhole, without waiting for the disk (no fsync): for the many pages of a run,
// where waiting would cost more than the page itself. Readers still never see half a file.
void writeWholeUnsynced(const std::string& gbkPath, const std::string& content);

// Removes from the folder (not its subfolders) the temporary files that whole-file writes
// cut short by a crash left behind: exactly the names those writes give them ("<name>.~wr"
// and six letters or digits), nothing else. Returns how many were removed.
int removeStaleTemporaries(const std::string& gbkFolder);

bool makeDirs(const std::string& gbkFolder);         // with all parents; true when it exists afterwards
bool remove(const std::string& gbkPath);             // a file; false when it failed
bool rename(const std::string& from, const std::string& to);
bool copy(const std::string& from, const std::string& to);  // replaces the target
std::string folderOf(const std::string& gbkPath);    // with trailing "/", empty when none
// The path made absolute, with ".", ".." and symbolic links resolved as far as they exist:
// two paths to one file give the same text.
std::string canonical(const std::string& gbkPath);

}  // namespace files
