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

// The folded name of a "key=value" line, or nothing for a line that holds no key.
std::optional<std::string> keyName(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string name = bytes::trim(std::string_view(line).substr(0, eq));
    if (isComment(name)) return std::nullopt;
    return bytes::lowerAscii(name);
}

std::string foldedName(const std::string& name) { return bytes::lowerAscii(bytes::trim(name)); }

bool isBlank(const std::string& line) {
    for (char c : line)
        if ((unsigned char)c > 32) return false;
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
    if (auto data = files::read(gbkPath)) {
        for (const std::string& line : bytes::splitLines(*data)) {
            if (sectionName(line)) ini.addSection(line);
            else ini.addLine(line);
        }
    } else if (files::exists(gbkPath)) {
        return std::nullopt;
    }
    return ini;
}

void IniFile::addSection(const std::string& headerLine) {
    // Only the first section of a name is ever read or written.
    m_firstSection.emplace(bytes::lowerAscii(*sectionName(headerLine)), m_sections.size());
    m_sections.push_back(Section{headerLine, {}, {}, {}});
}

void IniFile::addLine(const std::string& line) {
    Section& s = m_sections.back();
    if (isBlank(line)) {
        s.blankTail.push_back(line);
        return;
    }
    // A line after blank ones: they are no longer the section's tail.
    for (auto& blank : s.blankTail) s.lines.push_back(std::move(blank));
    s.blankTail.clear();
    if (auto name = keyName(line)) s.keys.emplace(std::move(*name), s.lines.size());
    s.lines.push_back(line);
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const {
    const auto found = m_firstSection.find(foldedName(section));
    if (found == m_firstSection.end()) return std::nullopt;
    const Section& s = m_sections[found->second];
    const auto at = s.keys.find(foldedName(key));
    if (at == s.keys.end()) return std::nullopt;
    const std::string& line = s.lines[at->second];
    std::string v = bytes::trim(std::string_view(line).substr(line.find('=') + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

std::string IniFile::read(const std::string& section, const std::string& key, const std::string& def) const {
    auto v = value(section, key);
    return v ? *v : def;
}

void IniFile::splitSection(size_t index, const std::string& headerLine) {
    Section added{headerLine, {}, std::move(m_sections[index].blankTail), {}};
    m_sections[index].blankTail.clear();
    m_sections.insert(m_sections.begin() + std::ptrdiff_t(index) + 1, std::move(added));
    m_firstSection.clear();
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].header) m_firstSection.emplace(bytes::lowerAscii(*sectionName(*m_sections[i].header)), i);
}

void IniFile::write(const std::string& section, const std::string& key, const std::string& value) {
    const std::string line = bytes::trim(key) + "=" + fileValue(value);
    // A key such as "[x" makes a line that reads as a section header, here as in the file.
    const bool header = sectionName(line).has_value();
    const auto found = m_firstSection.find(foldedName(section));
    if (found == m_firstSection.end()) {
        addSection("[" + bytes::trim(section) + "]");
        if (header) addSection(line);
        else addLine(line);
        return;
    }
    if (header) {
        splitSection(found->second, line);
        return;
    }
    Section& s = m_sections[found->second];
    const auto at = s.keys.find(foldedName(key));
    if (at != s.keys.end()) {
        s.lines[at->second] = line;
        return;
    }
    // After the section's last non-blank line: its blank tail stays behind the new key.
    if (auto name = keyName(line)) s.keys.emplace(std::move(*name), s.lines.size());
    s.lines.push_back(line);
}

std::string IniFile::text() const {
    std::string out;
    const auto add = [&out](const std::string& line) {
        out += line;
        out += "\r\n";
    };
    for (const Section& s : m_sections) {
        if (s.header) add(*s.header);
        for (const auto& line : s.lines) add(line);
        for (const auto& line : s.blankTail) add(line);
    }
    return out;
}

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
