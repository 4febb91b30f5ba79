// Reading a page's visible text: code points, blanks, punctuation, dates and by-line labels.
#include "extract/autofind/pagetext.h"

#include <array>

namespace autofind {

char32_t codePoint(std::string_view text, size_t at, size_t& length) {
    const unsigned char c = text[at];
    length = 1;
    if (c < 0x80) return c;
    // The lead byte sets the length: 0xC0 and up give 2 bytes, 0xE0 and up 3, 0xF0 and up 4. A
    // continuation byte (0x80 to 0xBF) in lead position gives 0.
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // A page declared UTF-8 may still hold stray bytes; they pass through the parser as they are.
    if (need == 0 || at + need > text.size()) return 0xFFFD;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. For example, C3 A9 gives
    // (0x03 << 6) | 0x29 = U+00E9.
    char32_t cp = c & (0x3F >> (need - 1));
    for (size_t k = 1; k < need; ++k) {
        const unsigned char next = text[at + k];
        // length stays 1, so callers step one byte past the broken byte.
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (next & 0x3F);
    }
    length = need;
    return cp;
}

bool isBlank(char32_t c) {
    // A zero-width space and a byte-order mark count as blanks, so they fold like spaces and are
    // never counted as characters.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0 || c == 0x3000 || c == 0x200B ||
           c == 0xFEFF;
}

bool isSentencePunct(char32_t c) {
    return c == U'，' || c == U'。' || c == U'！' || c == U'？' || c == U'；' || c == U'、' || c == ',' || c == '!' ||
           c == '?' || c == ';';
}

std::string compact(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length;
        if (!isBlank(codePoint(text, i, length))) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string folded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t length;
        if (isBlank(codePoint(text, i, length))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else out.append(text.substr(i, length));
        i += length;
    }
    // folded never adds a leading space, so only a trailing one can remain.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

size_t characterCount(std::string_view text) {
    size_t count = 0;
    // This counts bytes that are not continuation bytes, which is one per code point in
    // well-formed UTF-8.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

size_t punctCount(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length;
        count += isSentencePunct(codePoint(text, i, length));
        i += length;
    }
    return count;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool holdsDateOrTime(std::string_view text) {
    static const std::string year = "年", month = "月";
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isDigit(text[i])) continue;
        size_t j = i;
        while (j < text.size() && isDigit(text[j])) ++j;
        const size_t digits = j - i;
        // Before a colon there must be one or two digits ("14:07"). Before "-" or "/" there must
        // be exactly four ("2019-05", "2019/5"). So "5-18" does not count.
        if (j + 1 < text.size() && (text[j] == ':' || text[j] == '-' || text[j] == '/') && isDigit(text[j + 1]) &&
            (text[j] == ':' ? digits <= 2 : digits == 4))
            return true;
        // The full form needs four digits, 年, digits, 月 and then a digit, as in "2019年5月1".
        if (digits == 4 && text.substr(j, year.size()) == year) {
            size_t k = j + year.size();
            const size_t monthStart = k;
            while (k < text.size() && isDigit(text[k])) ++k;
            if (k > monthStart && text.substr(k, month.size()) == month && k + month.size() < text.size() &&
                isDigit(text[k + month.size()]))
                return true;
        }
        // This skips the whole digit run, so "12345:6" is not tried again from "2345".
        i = j;
    }
    return false;
}

bool isLabelLine(std::string_view text) {
    static const std::array<std::string_view, 22> labels = {
        "来源", "作者", "编辑", "责任编辑", "发布时间", "发布日期", "发布", "时间",     "日期",     "点击",     "浏览",
        "阅读", "字号", "稿源", "供稿",     "摄影",     "记者", "通讯员", "当前位置", "您的位置", "所在位置", "位置"};
    for (const std::string_view label : labels) {
        if (!text.starts_with(label)) continue;
        const std::string_view rest = text.substr(label.size());
        // The label must be followed directly by a full-width or ASCII colon. For example, "作者："
        // counts, while "作者 " or "作者们" do not.
        if (rest.starts_with("：") || rest.starts_with(":")) return true;
    }
    return false;
}

bool isLocationLine(std::string_view compactText) {
    // The text counts when it starts with 首页 or holds 首页 followed by a separator.
    if (compactText.starts_with("首页")) return true;
    for (const char* mark : {"首页>", "首页»", "首页›", "首页-", "首页/", "首页|", "首页＞"})
        if (compactText.find(mark) != std::string_view::npos) return true;
    return false;
}

bool holdsHan(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length;
        const char32_t c = codePoint(text, i, length);
        // Only the basic CJK Unified Ideographs block counts.
        if (c >= 0x4E00 && c <= 0x9FFF) return true;
        i += length;
    }
    return false;
}

}  // namespace autofind
