// Profile (INI) files as the Windows profile calls treat them: one value read or written at a time.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// One profile file in memory, its lines kept as they are. Section and key names match
// without regard to case (A-Z only); values are GBK bytes. Sections and keys are indexed,
// so reading or writing one value costs the same in a file of ten keys or of ten thousand.
class IniFile {
public:
    // The file's lines; empty when it is missing or cannot be read.
    static IniFile load(const std::string& gbkPath);
    // As load, but nothing when the file exists and cannot be read, so that a write
    // never replaces a file it could not see.
    static std::optional<IniFile> loadForWrite(const std::string& gbkPath);

    // The value trimmed of blanks, with one pair of surrounding double quotes removed;
    // nothing when the section or the key is missing.
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    std::string read(const std::string& section, const std::string& key, const std::string& def) const;
    // Replaces the key's line, or adds it at the end of its section, or adds the section at the end.
    void write(const std::string& section, const std::string& key, const std::string& value);

    std::string text() const;  // CR LF after every line
    // Creates the folder and writes the file whole; false when that failed.
    bool save(const std::string& gbkPath) const;

private:
    // A "[name]" line and the lines up to the next one; the lines before the first such
    // line form a section without a header, which no lookup reaches.
    struct Section {
        std::optional<std::string> header;
        std::vector<std::string> lines;       // up to the last non-blank line, where new keys go
        std::vector<std::string> blankTail;   // the blank lines after it
        std::unordered_map<std::string, size_t> keys;  // folded key name -> its first line
    };
    void addLine(const std::string& line);
    void addSection(const std::string& headerLine);
    // Starts a section with this header line after the lines of the section at `index`.
    void splitSection(size_t index, const std::string& headerLine);

    std::vector<Section> m_sections{Section{}};
    std::unordered_map<std::string, size_t> m_firstSection;  // folded name -> first section of that name
};

// Value of key in section, or def when the file, the section or the key is missing.
// An unreadable or garbled file gives def, never an error.
std::string readinifile(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& def);
// Writes one value, creating the folder and the file when missing; a failure is ignored.
void writeinifile(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value);
