// What the fuzz targets share: an input cut into fields, and a folder for the files they write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzinput {

// The bytes after the first (a byte of flags), cut at 0x01 into exactly `count` fields.
inline std::vector<std::string> fields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> out(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0x01 && out.size() < count) out.emplace_back();
        else out.back() += char(data[i]);
    }
    out.resize(count);
    return out;
}

// Every regular file under `root` whose path does not start with one of `allowed`.
inline std::vector<std::string> filesOutside(const std::string& root, const std::vector<std::string>& allowed) {
    std::vector<std::string> outside;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) && !it->is_symlink(ec)) continue;
        const std::string path = it->path().string();
        bool inside = false;
        for (const auto& prefix : allowed) inside = inside || path.rfind(prefix, 0) == 0;
        if (!inside) outside.push_back(path);
    }
    return outside;
}

}  // namespace fuzzinput
