// Text and address helpers: the bounded replace-everywhere and the routines that take a page address apart.
#include "collect/urlhelpers.h"

#include "app/bytes.h"

#include <climits>
#include <string_view>

namespace {

// One left-to-right pass replacing every occurrence of the pattern, ignoring case by the locale's
// rules; replaced text is never looked at again.
std::string replaceOnePass(std::string_view pattern, std::string_view replacement, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        // The rest starts at a character boundary, so searching it alone keeps double-byte characters whole.
        const size_t hit = bytes::findNoCaseLocale(text.substr(at), pattern);
        if (hit == std::string_view::npos) break;
        out.append(text, at, hit);
        out.append(replacement);
        at += hit + pattern.size();
    }
    if (at < text.size()) out.append(text, at);
    return out;
}

bool isSlash(char c) { return c == '/' || c == '\\'; }

// Whether a text built from its right end reads as a whole number, and whether that number is
// below 500. Follows bytes::parseInt (blanks around, an optional sign, decimal digits, no overflow)
// without keeping the text, so each character costs constant time.
class NumberFromTheRight {
public:
    void prepend(char c) {
        const bool blank = static_cast<unsigned char>(c) <= 32;
        const bool digit = c >= '0' && c <= '9';
        switch (m_state) {
        case State::Blanks:
            if (digit) addDigit(c);
            else if (!blank) m_state = State::Invalid;
            break;
        case State::Digits:
            if (digit) addDigit(c);
            else if (c == '+' || c == '-') { m_negative = c == '-'; m_state = State::Sign; }
            else if (blank) m_state = State::Leading;
            else m_state = State::Invalid;
            break;
        case State::Sign:
        case State::Leading:
            m_state = blank ? State::Leading : State::Invalid;
            break;
        case State::Invalid:
            break;
        }
    }
    bool isNumber() const { return m_state != State::Blanks && m_state != State::Invalid && !m_overflow; }
    bool isBelow500() const { return m_negative || m_value < 500; }

private:
    void addDigit(char c) {
        m_state = State::Digits;
        const unsigned long long d = static_cast<unsigned long long>(c - '0');
        if (d != 0) {
            if (m_scale == 0 || d > (static_cast<unsigned long long>(LLONG_MAX) - m_value) / m_scale) m_overflow = true;
            else m_value += d * m_scale;
        }
        // Past 10^18 the scale would overflow; any further non-zero digit overflows the number.
        m_scale = (m_scale != 0 && m_scale <= 100000000000000000ULL) ? m_scale * 10 : 0;
    }

    enum class State { Blanks, Digits, Sign, Leading, Invalid };
    State m_state = State::Blanks;
    unsigned long long m_value = 0;
    unsigned long long m_scale = 1;
    bool m_negative = false;
    bool m_overflow = false;
};

}  // namespace

std::string replacealln(const std::string& pattern, const std::string& replacement, const std::string& text,
                        int passLimit) {
    if (pattern.empty()) return text;
    // A replacement holding the pattern allows one pass whatever limit was asked for.
    if (replacement.find(pattern) != std::string::npos) passLimit = 1;
    if (passLimit < 1 || text.find(pattern) == std::string::npos) return text;
    std::string result = replaceOnePass(pattern, replacement, text);
    for (int pass = 1; pass < passLimit && result.find(pattern) != std::string::npos; ++pass)
        result = replaceOnePass(pattern, replacement, result);
    return result;
}

std::string replaceall(const std::string& pattern, const std::string& replacement, const std::string& text) {
    return replacealln(pattern, replacement, text, 5);
}

std::string cutextension(const std::string& text) {
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

std::string getextension(const std::string& address) {
    for (size_t i = address.size(); i-- > 0;) {
        const char c = address[i];
        if (c == '?' || c == '&' || isSlash(c)) return {};
        if (c == '.') return i + 1 < address.size() ? address.substr(i) : std::string();
    }
    return address.empty() ? std::string() : "." + address;
}

int lastcharpos(const std::string& character, const std::string& text) {
    if (character.empty()) return 0;
    const size_t at = text.rfind(character[0]);
    return at == std::string::npos ? 0 : static_cast<int>(at + 1);
}

std::string getlastpart(const std::string& address) {
    const size_t slash = address.find_last_of("/\\");
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string getpagingbase(const std::string& address, const std::string& marker) {
    if (marker.size() >= 2) {
        const size_t at = bytes::findNoCase(address, marker);
        return at == std::string::npos ? address : address.substr(0, at);
    }
    const size_t dot = address.rfind('.');
    if (dot == std::string::npos) return address;
    std::string base = address.substr(0, dot);
    if (marker.empty()) return base;

    // Walk leftwards: a page number below 500 after the marker is cut off with the marker; a larger
    // number ends the walk; anything else is cut off too and the walk goes on with the same suffix.
    NumberFromTheRight suffix;
    for (size_t i = base.size(); i-- > 0;) {
        if (base[i] != marker[0]) {
            suffix.prepend(base[i]);
            continue;
        }
        if (suffix.isNumber() && !suffix.isBelow500()) break;
        base.resize(i);
        if (suffix.isNumber()) break;
    }
    return base;
}

std::string getpagename(const std::string& address, const std::string& modeWord, const std::string& marker) {
    const std::string a = replaceall("\n", "", replaceall("\r", "", bytes::lowerAscii(address)));
    const size_t slash = a.find_last_of("/\\");
    const std::string part = slash == std::string::npos ? a : a.substr(slash + 1);
    const std::string stem = part.substr(0, part.find('.'));

    if (modeWord == "vkf") {
        std::string name = part;
        for (const char* removed : {",", ":", "<", ">", "\"", "=", "?", ".asp?", ".shtml", ".html", ".htm"})
            name = replaceall(removed, "", name);
        return name;
    }
    const bool dynamic = part.find(".asp?") != std::string::npos;
    if (marker.empty()) return (dynamic && !modeWord.empty()) ? modeWord : stem;

    const size_t at = part.find(bytes::lowerAscii(marker));
    if (at != std::string::npos) return stem.substr(0, at);
    return dynamic ? part : stem;
}
