// A plain, slow restatement of the profile file's reading and writing, line by line as the
// profile calls read, to check the indexed IniFile against (the settings fuzz target).
#pragma once

#include "base/bytes.h"

#include <optional>
#include <string>
#include <vector>

namespace inireference {

inline std::optional<std::string> sectionName(const std::string& line) {
    const std::string t = bytes::trim(line);
    if (t.empty() || t[0] != '[') return std::nullopt;
    const size_t close = t.find(']');
    return bytes::trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

inline bool isKeyLine(const std::string& line, const std::string& key) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = bytes::trim(line.substr(0, eq));
    return !(!name.empty() && name[0] == ';') && bytes::equalsNoCase(name, bytes::trim(key));
}

// The first section of the name, the first key line in it.
inline std::optional<std::string> value(const std::vector<std::string>& lines, const std::string& section,
                                        const std::string& key) {
    bool inSection = false;
    for (const auto& line : lines) {
        if (auto name = sectionName(line)) {
            if (inSection) return std::nullopt;
            inSection = bytes::equalsNoCase(*name, bytes::trim(section));
            continue;
        }
        if (!inSection || !isKeyLine(line, key)) continue;
        std::string v = bytes::trim(line.substr(line.find('=') + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    return std::nullopt;
}

// The key's line replaced, or added after the section's last non-blank line, or the section
// added at the end; `line` is the whole "key=value" line as the writer makes it.
inline void write(std::vector<std::string>& lines, const std::string& section, const std::string& key,
                  const std::string& line) {
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionName(lines[i]);
        if (name && bytes::equalsNoCase(*name, bytes::trim(section))) {
            header = i;
            break;
        }
    }
    if (header == lines.size()) {
        lines.push_back("[" + bytes::trim(section) + "]");
        lines.push_back(line);
        return;
    }
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < lines.size() && !sectionName(lines[i]); ++i) {
        if (isKeyLine(lines[i], key)) {
            lines[i] = line;
            return;
        }
        if (!bytes::trim(lines[i]).empty()) insertAt = i + 1;
    }
    lines.insert(lines.begin() + std::ptrdiff_t(insertAt), line);
}

}  // namespace inireference
