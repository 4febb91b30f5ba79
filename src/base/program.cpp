// The answers to --help and --version, the installed data folder and the tools' JSON strings.
#include "base/program.h"

#include "base/files.h"
#include "base/version.h"

#include <cstdio>
#include <string_view>

namespace {

// Length of the well-formed UTF-8 sequence at `at`, 0 when the bytes there are broken.
size_t utf8Length(const std::string& text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    // 0xC0, 0xC1 and 0xF5 and above are never taken as lead bytes, nor is a lone continuation
    // byte, so they all give 0.
    if (c < 0x80) length = 1;
    else if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    // A sequence that would run past the end of the text counts as broken.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

namespace program {

bool answersHelpOrVersion(int argc, char** argv, const std::string& name, const std::string& usage) {
    // The loop returns at the first of the two in argument order.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage.c_str(), stdout);
        } else if (arg == "--version") {
            std::printf("%s %s\n", name.c_str(), kVersion);
        } else {
            // Every other argument is passed over.
            continue;
        }
        std::fflush(stdout);
        return true;
    }
    return false;
}

std::string installedDataFolder(const std::string& programFolder) {
    std::string folder = programFolder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return {};  // the root has no parent to hold share/
    const std::string shared = files::folderOf(folder) + "share/chengyue/";
    return files::isDir(shared) ? shared : std::string();
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const size_t length = utf8Length(utf8, i);
            // Only the one bad byte is replaced; the next byte is examined afresh.
            if (length == 0) {
                out += "\\ufffd";
                continue;
            }
            out.append(utf8, i, length);
            // Skips the continuation bytes; the loop's own step passes the last one.
            i += length - 1;
        } else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else out += c;
    }
    return out + "\"";
}

}  // namespace program
