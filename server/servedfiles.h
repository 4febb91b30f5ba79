// Files of the data folder, opened so that nothing outside it is ever read, and the folders
// served as they are (help, program downloads, demo site).
#pragma once

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DataFolder {
public:
    explicit DataFolder(const std::filesystem::path& root);
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    bool valid() const { return m_rootFd >= 0; }
    const std::filesystem::path& root() const { return m_root; }
    // A regular file at `relative` below the data folder, opened for reading, or -1. A path
    // that leaves the folder, through ".." or through a symbolic link, opens nothing.
    int open(const std::string& relative) const;
    // The file at `path`, a path inside the data folder, read whole.
    std::optional<std::string> read(const std::filesystem::path& path) const;

private:
    std::filesystem::path m_root;      // absolute
    std::filesystem::path m_realRoot;  // with its links resolved
    int m_rootFd = -1;
};

// True when a request path holds a NUL or another control byte; such a path names no file.
bool hasControlBytes(const std::string& path);

// Serves GET and HEAD of the folders (mount point, folder below the data folder) that
// exist when this is called: a file sent whole or from one byte range, with its type by
// its extension. A path naming no file is left to the other routes.
class ServedFolders {
public:
    ServedFolders(const DataFolder& data, const std::vector<std::pair<std::string, std::string>>& mounts);
    // True when the request named a file of a served folder; `res` then holds the reply.
    bool serve(const httplib::Request& req, httplib::Response& res) const;

private:
    const DataFolder& m_data;
    std::vector<std::pair<std::string, std::string>> m_mounts;
};
