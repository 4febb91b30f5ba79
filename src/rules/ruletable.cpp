// The rule table: site rules to and from tab-separated UTF-8 text.
#include "rules/ruletable.h"

#include "base/bytes.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The flag column names, in the same order as flagOf's pointers; the header line and the flag
// error messages both rely on this order.
const char* const kFlagNames[] = {"noscript", "noiframe", "nolink", "showlinkweb"};

// i must be 0 to 3, and it picks the flag at the same index as kFlagNames.
bool* flagOf(SiteRule& rule, int i) {
    bool* flags[] = {&rule.noscript, &rule.noiframe, &rule.nolink, &rule.showlinkweb};
    return flags[i];
}

// A GBK field as table text: whole characters in UTF-8, stray bytes as \xHH.
std::string fieldToTable(const std::string& gbkValue) {
    std::string out;
    for (size_t i = 0; i < gbkValue.size(); ++i) {
        const unsigned char c = gbkValue[i];
        // A lead byte is converted only when a valid trail byte follows it. A lead byte at the end
        // of the field, or before a non-trail byte, falls through and is written as \xHH.
        if (bytes::isGbkLeadByte(c) && i + 1 < gbkValue.size() && bytes::isGbkTrailByte(gbkValue[i + 1])) {
            out += bytes::gbkToUtf8(gbkValue.substr(i, 2));
            ++i;
        } else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            // Any other control byte, or any byte of 0x7F and above, becomes four characters; a
            // lone byte 0x81 is written "\x81".
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += char(c);
    }
    return out;
}

// Returns -1 for a non-hex character, which makes fieldFromTable keep a malformed \x escape as
// plain text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Table text back to GBK bytes; the UTF-8 runs are converted, escaped bytes kept raw.
std::string fieldFromTable(const std::string& text) {
    std::string out, run;
    // Text gathered so far is converted as one UTF-8 run. Flushing before a raw byte keeps that
    // byte out of the conversion.
    auto flush = [&] {
        out += bytes::utf8ToGbk(run);
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash in the last position has nothing to escape and is kept as it is.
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
            // For "ab\x81", the run "ab" is converted first, then the byte 0x81 is appended
            // unchanged.
            out += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            // An unknown escape such as "\q" keeps both characters.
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
    // A line with n tabs gives n+1 columns. A trailing tab gives an empty last column, and an
    // empty line gives one empty column.
    cols.push_back(line.substr(start));
    return cols;
}

std::string headerLine() {
    std::string line;
    for (const auto& f : siteRuleFields()) line += std::string(line.empty() ? "" : "\t") + f.name;
    for (const char* name : kFlagNames) line += std::string("\t") + name;
    return line;
}

}  // namespace

std::vector<SiteRule> parseRuleTable(const std::string& utf8Table) {
    // Each line must hold every record field plus the four flags, no more and no fewer.
    const size_t columns = siteRuleFields().size() + 4;
    std::vector<SiteRule> rules;
    int lineNo = 0;
    for (const std::string& line : bytes::splitLines(utf8Table)) {
        // lineNo counts skipped lines too, so error messages name the line as it stands in the
        // text.
        ++lineNo;
        // The header is skipped only as the first line and only when it starts with "webbz" and a
        // tab. A header anywhere else has the right column count but fails the flag check.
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
    return rules;
}

std::string ruleTableText(const std::vector<SiteRule>& rules) {
    std::string text = headerLine() + '\n';
    // Each rule is copied because flagOf needs a non-const rule.
    for (auto rule : rules) {
        std::string line;
        for (const auto& f : siteRuleFields()) {
            if (f.offset != 0) line += '\t';
            line += fieldToTable(rule.*f.member);
        }
        for (int i = 0; i < 4; ++i) line += *flagOf(rule, i) ? "\t1" : "\t0";
        // A line starting with "#" would be read as a comment.
        if (line[0] == '#') line.replace(0, 1, "\\x23");
        text += line + '\n';
    }
    return text;
}
