// chengyue-rules: prints a rule library file as a table, and builds one from a table.
//
// The table is UTF-8 text, one rule per line, tab-separated, in record field order,
// with a first line naming the columns. In a field "\t", "\n", "\r" and "\\" stand
// for a tab, a line feed, a carriage return and a backslash, and "\xHH" for a byte
// that is not part of a whole GBK character (a field cut inside one, for instance).
#include "app/bytes.h"
#include "app/files.h"
#include "rules/libraryfile.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kFlagNames[] = {"noscript", "noiframe", "nolink", "showlinkweb"};

bool* flagOf(SiteRule& rule, int i) {
    bool* flags[] = {&rule.noscript, &rule.noiframe, &rule.nolink, &rule.showlinkweb};
    return flags[i];
}

bool gbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// A GBK field as table text: whole characters in UTF-8, stray bytes as \xHH.
std::string fieldToTable(const std::string& gbkValue) {
    std::string out;
    for (size_t i = 0; i < gbkValue.size(); ++i) {
        const unsigned char c = gbkValue[i];
        if (c >= 0x81 && c <= 0xFE && i + 1 < gbkValue.size() && gbkTrail(gbkValue[i + 1])) {
            out += bytes::gbkToUtf8(gbkValue.substr(i, 2));
            ++i;
        } else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += char(c);
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Table text back to GBK bytes; the UTF-8 runs are converted, escaped bytes kept raw.
std::string fieldFromTable(const std::string& text) {
    std::string out, run;
    auto flush = [&] {
        out += bytes::utf8ToGbk(run);
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            run += text[i];
            continue;
        }
        const char e = text[++i];
        if (e == 't') run += '\t';
        else if (e == 'n') run += '\n';
        else if (e == 'r') run += '\r';
        else if (e == '\\') run += '\\';
        else if (e == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            flush();
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            run += '\\';
            run += e;
        }
    }
    flush();
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> cols;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cols.push_back(line.substr(start, tab - start));
    cols.push_back(line.substr(start));
    return cols;
}

std::string headerLine() {
    std::string line;
    for (const auto& f : siteRuleFields()) line += std::string(line.empty() ? "" : "\t") + f.name;
    for (const char* name : kFlagNames) line += std::string("\t") + name;
    return line;
}

int printLibrary(const std::string& libraryPath) {
    const auto rules = libraryfile::readLibraryRules(files::fromFsName(libraryPath));
    std::cout << headerLine() << '\n';
    for (auto rule : rules) {
        std::string line;
        for (const auto& f : siteRuleFields()) {
            if (f.offset != 0) line += '\t';
            line += fieldToTable(rule.*f.member);
        }
        for (int i = 0; i < 4; ++i) line += *flagOf(rule, i) ? "\t1" : "\t0";
        std::cout << line << '\n';
    }
    std::cerr << rules.size() << " rules\n";
    return 0;
}

int buildLibrary(const std::string& tablePath, const std::string& libraryPath, std::string recordPath) {
    const auto table = files::read(files::fromFsName(tablePath));
    if (!table) throw std::runtime_error("cannot read " + tablePath);
    const size_t columns = siteRuleFields().size() + 4;
    std::vector<SiteRule> rules;
    int lineNo = 0;
    for (const std::string& line : bytes::splitLines(*table)) {
        ++lineNo;
        if (line.empty() || line[0] == '#' || (lineNo == 1 && line.rfind("webbz\t", 0) == 0)) continue;
        const auto cols = splitTabs(line);
        if (cols.size() != columns)
            throw std::runtime_error("line " + std::to_string(lineNo) + ": " + std::to_string(cols.size()) +
                                     " columns, expected " + std::to_string(columns));
        SiteRule rule;
        for (size_t i = 0; i < siteRuleFields().size(); ++i) rule.*siteRuleFields()[i].member = fieldFromTable(cols[i]);
        for (int i = 0; i < 4; ++i) {
            const std::string& v = cols[siteRuleFields().size() + size_t(i)];
            if (v != "0" && v != "1")
                throw std::runtime_error("line " + std::to_string(lineNo) + ": " + kFlagNames[i] + " must be 0 or 1");
            *flagOf(rule, i) = v == "1";
        }
        rules.push_back(rule);
    }
    const std::string gbkLibrary = files::fromFsName(libraryPath);
    if (recordPath.empty()) recordPath = files::folderOf(libraryPath) + "pzfile~1";
    libraryfile::writeLibrary(rules, files::fromFsName(recordPath), gbkLibrary);
    std::cerr << rules.size() << " rules written to " << libraryPath << '\n';
    return 0;
}

int usage() {
    std::cerr << "usage: chengyue-rules print LIBRARY\n"
                 "       chengyue-rules build TABLE LIBRARY [RECORDFILE]\n"
                 "print writes the rules of a library file as a tab-separated UTF-8 table;\n"
                 "build makes a library file (and its record file, by default pzfile~1\n"
                 "beside it) from such a table.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "print") return printLibrary(args[1]);
        if ((args.size() == 3 || args.size() == 4) && args[0] == "build")
            return buildLibrary(args[1], args[2], args.size() == 4 ? args[3] : "");
        return usage();
    } catch (const std::exception& e) {
        // Engine messages are GBK; the terminal reads UTF-8.
        std::cerr << "chengyue-rules: " << bytes::gbkToUtf8(e.what()) << '\n';
        return 1;
    }
}
