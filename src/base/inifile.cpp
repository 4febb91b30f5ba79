// Profile (INI) files: a small hand-written reader and writer that keeps every other line as it is.
#include "base/inifile.h"

#include "base/bytes.h"
#include "base/files.h"

namespace {

bool isComment(const std::string& trimmed) { return !trimmed.empty() && trimmed[0] == ';'; }

// The name of a "[section]" line, or nothing for any other line.
std::optional<std::string> sectionName(const std::string& line) {
    const std::string t = bytes::trim(line);
    if (t.empty() || t[0] != '[') return std::nullopt;
    const size_t close = t.find(']');
    return bytes::trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

// True when the line is "key=value" for this key; valueStart is then the offset after "=".
bool isKeyLine(const std::string& line, const std::string& key, size_t& valueStart) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = bytes::trim(line.substr(0, eq));
    if (isComment(name) || !bytes::equalsNoCase(name, bytes::trim(key))) return false;
    valueStart = eq + 1;
    return true;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// A value as it goes into the file. Line breaks would split the file's line, so they
// become blanks. A value that reading would change (a blank at either end, or quotes
// around it) is written inside double quotes, which every profile reader removes again.
std::string fileValue(std::string value) {
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    if (value.empty()) return value;
    const bool blankAtEnd = (unsigned char)value.front() <= 32 || (unsigned char)value.back() <= 32;
    const bool quoted = value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
    return (blankAtEnd || quoted) ? '"' + value + '"' : value;
}

}  // namespace

IniFile IniFile::load(const std::string& gbkPath) { return loadForWrite(gbkPath).value_or(IniFile()); }

std::optional<IniFile> IniFile::loadForWrite(const std::string& gbkPath) {
    IniFile ini;
    if (auto data = files::read(gbkPath))
        ini.m_lines = bytes::splitLines(*data);
    else if (files::exists(gbkPath))
        return std::nullopt;
    return ini;
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const {
    bool inSection = false;
    for (const auto& line : m_lines) {
        if (auto name = sectionName(line)) {
            // Only the first section of a name counts.
            if (inSection) return std::nullopt;
            inSection = bytes::equalsNoCase(*name, bytes::trim(section));
            continue;
        }
        size_t start = 0;
        if (!inSection || !isKeyLine(line, key, start)) continue;
        std::string v = bytes::trim(line.substr(start));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    return std::nullopt;
}

std::string IniFile::read(const std::string& section, const std::string& key, const std::string& def) const {
    auto v = value(section, key);
    return v ? *v : def;
}

void IniFile::write(const std::string& section, const std::string& key, const std::string& value) {
    const std::string line = bytes::trim(key) + "=" + fileValue(value);
    size_t header = m_lines.size();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        auto name = sectionName(m_lines[i]);
        if (name && bytes::equalsNoCase(*name, bytes::trim(section))) {
            header = i;
            break;
        }
    }
    if (header == m_lines.size()) {
        m_lines.push_back("[" + bytes::trim(section) + "]");
        m_lines.push_back(line);
        return;
    }
    size_t insertAt = header + 1;  // after the section's last non-blank line
    for (size_t i = header + 1; i < m_lines.size() && !sectionName(m_lines[i]); ++i) {
        size_t start = 0;
        if (isKeyLine(m_lines[i], key, start)) {
            m_lines[i] = line;
            return;
        }
        if (!bytes::trim(m_lines[i]).empty()) insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + std::ptrdiff_t(insertAt), line);
}

std::string IniFile::text() const { return bytes::joinLines(m_lines); }

bool IniFile::save(const std::string& gbkPath) const { return files::tryWriteWhole(gbkPath, text()); }

std::string readinifile(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& def) {
    return IniFile::load(path).read(section, key, def);
}

void writeinifile(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value) {
    // A failure to read or write is ignored, as the profile calls do.
    auto ini = IniFile::loadForWrite(path);
    if (!ini) return;
    ini->write(section, key, value);
    ini->save(path);
}
