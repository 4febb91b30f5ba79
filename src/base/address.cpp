// The address helpers: taking a page address apart and making links absolute against it.
#include "base/address.h"

#include "base/bytes.h"
#include "base/replaceall.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// Both separators count, so a last part also ends at a backslash.
bool isSlash(char c) { return c == '/' || c == '\\'; }

// Whether a text built from its right end reads as a whole number, and whether that number is
// below 500. Follows bytes::parseInt (blanks around, an optional sign, decimal digits, no overflow)
// without keeping the text, so each character costs constant time.
class NumberFromTheRight {
public:
    // Characters arrive right to left: trailing blanks (Blanks), then digits, then an optional
    // sign, then leading blanks (Leading). Any other byte, a sign with no digit after it, or a
    // non-blank after the leading blanks makes the text Invalid for good. For " -42 " read
    // backwards, the states go Blanks, Digits, Digits, Sign, Leading.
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
    // Blanks means no digit was seen, so an empty or all-blank text is not a number, as parseInt
    // also rejects it.
    bool isNumber() const { return m_state != State::Blanks && m_state != State::Invalid && !m_overflow; }
    // Meaningful only after isNumber; any negative value counts as below 500.
    bool isBelow500() const { return m_negative || m_value < 500; }

private:
    // Each digit is worth its value times its place, so "123" arrives as 3, then 20, then 100. A
    // zero digit only moves the place, so leading zeros never overflow.
    void addDigit(char c) {
        m_state = State::Digits;
        const unsigned long long d = static_cast<unsigned long long>(c - '0');
        if (d != 0) {
            // Rejects a sum above LLONG_MAX, the bound parseInt keeps. A place of 0 means the
            // digit sits beyond 10^18.
            if (m_scale == 0 || d > (static_cast<unsigned long long>(LLONG_MAX) - m_value) / m_scale) m_overflow = true;
            else m_value += d * m_scale;
        }
        // Past 10^18 the scale would overflow; any further non-zero digit overflows the number.
        m_scale = (m_scale != 0 && m_scale <= 100000000000000000ULL) ? m_scale * 10 : 0;
    }

    enum class State { Blanks, Digits, Sign, Leading, Invalid };
    State m_state = State::Blanks;
    // The magnitude read so far.
    unsigned long long m_value = 0;
    // The place value of the next digit to the left; 0 once it has passed 10^18.
    unsigned long long m_scale = 1;
    bool m_negative = false;
    bool m_overflow = false;
};

// The page's folder: the address before its last "/"; nothing when the address has no
// "/" after its first byte.
std::optional<std::string> pageFolder(const std::string& address) {
    const int lastSlash = lastcharpos("/", address);
    if (lastSlash <= 1) return std::nullopt;
    return address.substr(0, size_t(lastSlash - 1));
}

// Parent references ("="../../x") climb from the page's folder, never above the host;
// left to the "./" replacement they would become ".folder/../x", a broken address.
std::string resolveParentLinks(const std::string& markup, const std::string& folder, const std::string& host) {
    static const std::string kOpen = "=\"../";
    std::string out;
    size_t from = 0;
    // `from` marks where the next unchanged text starts. Each search runs on the original markup
    // after the consumed "../" run, so inserted folder text is never searched again.
    for (size_t at = markup.find(kOpen); at != std::string::npos; at = markup.find(kOpen, from)) {
        size_t pos = at + 2;  // at the first "../"
        std::string parent = folder;
        while (markup.compare(pos, 3, "../") == 0) {
            const size_t slash = parent.find_last_of('/');
            // The slash cut at must lie at or past the host's end, so the "//" after the scheme is
            // never cut into.
            if (parent.size() > host.size() && slash != std::string::npos && slash >= host.size())
                parent.erase(slash);
            pos += 3;
        }
        out.append(markup, from, at - from);
        out += "=\"" + parent + "/";
        from = pos;
    }
    // With no parent reference, the markup comes back unchanged.
    if (from == 0) return markup;
    out.append(markup, from, std::string::npos);
    return out;
}

}  // namespace

std::string cutextension(const std::string& text) {
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

// Walking from the end, a "?", "&" or either slash before any dot means there is no extension.
// "p.htm?x=1" gives empty, "d/p.htm" gives ".htm", and a trailing dot gives empty.
std::string getextension(const std::string& address) {
    for (size_t i = address.size(); i-- > 0;) {
        const char c = address[i];
        if (c == '?' || c == '&' || isSlash(c)) return {};
        if (c == '.') return i + 1 < address.size() ? address.substr(i) : std::string();
    }
    // Reached only when the address has no dot and no stop character; "readme" gives ".readme".
    return address.empty() ? std::string() : "." + address;
}

// Only the first byte of `character` is searched for; an empty `character` gives 0.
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
    // A marker of two or more bytes is found ignoring ASCII case, and everything from its first
    // occurrence on is dropped, extension included. An address without the marker is returned
    // whole.
    if (marker.size() >= 2) {
        const size_t at = bytes::findNoCase(address, marker);
        return at == std::string::npos ? address : address.substr(0, at);
    }
    // A shorter marker works on the address without its text from the last dot on.
    const size_t dot = address.rfind('.');
    if (dot == std::string::npos) return address;
    std::string base = address.substr(0, dot);
    if (marker.empty()) return base;

    // Walk leftwards: a page number below 500 after the marker is cut off with the marker; a larger
    // number ends the walk; anything else is cut off too and the walk goes on with the same suffix.
    NumberFromTheRight suffix;
    // The suffix keeps accumulating after a cut, so once it is invalid, every earlier marker byte
    // cuts too. With "_": "list_2.htm" gives "list", "a_700.htm" keeps "a_700", and "p_3_x.htm"
    // first cuts "_x", then "_3", giving "p".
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
    // The address is lowercased and stripped of CR and LF first, so names and marker matches
    // ignore ASCII case.
    const std::string a = replaceall("\n", "", replaceall("\r", "", bytes::lowerAscii(address)));
    const size_t slash = a.find_last_of("/\\");
    const std::string part = slash == std::string::npos ? a : a.substr(slash + 1);
    // The stem ends at the first dot of the last part, so "a.b.htm" gives "a".
    const std::string stem = part.substr(0, part.find('.'));

    if (modeWord == "vkf") {
        std::string name = part;
        // Each listed piece is removed from the whole last part, in list order.
        for (const char* removed : {",", ":", "<", ">", "\"", "=", "?", ".asp?", ".shtml", ".html", ".htm"})
            name = replaceall(removed, "", name);
        return name;
    }
    const bool dynamic = part.find(".asp?") != std::string::npos;
    if (marker.empty()) return (dynamic && !modeWord.empty()) ? modeWord : stem;

    // The marker is lowercased to match the lowered address. Its position in the part serves as a
    // length into the stem, so "page_3.htm" with "_" gives "page".
    const size_t at = part.find(bytes::lowerAscii(marker));
    if (at != std::string::npos) return stem.substr(0, at);
    return dynamic ? part : stem;
}

std::string gethostpart(const std::string& address) {
    const size_t dot = address.find('.');
    if (dot == std::string::npos) return address;
    const size_t slash = address.find('/', dot);
    return slash == std::string::npos ? address : address.substr(0, slash);
}

std::string schemeOf(const std::string& address) {
    const size_t colon = address.find("://");
    const std::string scheme = colon == std::string::npos ? std::string() : address.substr(0, colon);
    const bool letters = !scheme.empty() && std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    return letters ? bytes::lowerAscii(scheme) + ":" : std::string("http:");
}

std::string absoluteLink(const std::string& link, const std::string& pageAddress) {
    std::string out = link;
    if (const auto folder = pageFolder(pageAddress)) {
        out = replaceall("./", *folder + "/", out);
        if (out.find('/') == std::string::npos) out = *folder + "/" + out;
    }
    if (out.starts_with("//")) out = schemeOf(pageAddress) + out;
    else if (!out.empty() && out[0] == '/') out = gethostpart(pageAddress) + out;
    return out;
}

std::string absoluteLinks(const std::string& markup, const std::string& pageAddress) {
    std::string out = markup;
    if (const auto folder = pageFolder(pageAddress)) {
        // Parent references must go first, since the "./" inside each "../" would otherwise be
        // replaced too.
        out = resolveParentLinks(out, *folder, gethostpart(pageAddress));
        out = replaceall("./", *folder + "/", out);
    }
    out = replaceall("=\"//", "=\"" + schemeOf(pageAddress) + "//", out);
    return replaceall("=\"/", "=\"" + gethostpart(pageAddress) + "/", out);
}

bool isWebAddress(const std::string& text) {
    const std::string lower = bytes::lowerAscii(text);
    size_t hostAt = 0;
    if (lower.starts_with("http://")) hostAt = 7;
    else if (lower.starts_with("https://")) hostAt = 8;
    else return false;
    if (hostAt >= text.size() || text[hostAt] == '/') return false;
    // Bytes 0x80 and above pass, so GBK or UTF-8 text in the address is allowed.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; });
}
