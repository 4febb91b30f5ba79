// Byte-string helpers: the one place where case is folded, lines are split and code pages converted.
#include "base/bytes.h"

#include <iconv.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace bytes {

// Only A-Z changes; bytes 0x80 and above, GBK included, stay as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Texts of different lengths never match, so no folding is done for them.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

namespace {

inline unsigned char foldByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The caller must have needle.size() readable bytes at `at`.
inline bool equalFoldedAt(const char* at, std::string_view needle) {
    for (size_t k = 0; k < needle.size(); ++k)
        if (foldByte(at[k]) != foldByte(needle[k])) return false;
    return true;
}

// A needle byte as the fast scan tests it: (byte | orMask) == want. A letter is found in either
// case through the 0x20 bit, which separates exactly the two cases of a letter.
struct ScanByte {
    unsigned char orMask, want;
    // For a letter, `want` is its lowercase and orMask is 0x20, so 'A' (0x41 | 0x20 = 0x61) and
    // 'a' both hit. Any other byte gets orMask 0 and must match exactly.
    explicit ScanByte(char c) {
        const unsigned char f = foldByte(c);
        orMask = (f >= 'a' && f <= 'z') ? 0x20 : 0x00;
        want = f;
    }
};

}  // namespace

size_t findNoCase(std::string_view haystack, std::string_view needle, size_t from) {
    const size_t n = needle.size();
    // The tests run in this order so that haystack.size() - from is only taken with `from` inside
    // the haystack. An empty needle, or one longer than what remains, gives npos.
    if (n == 0 || from > haystack.size() || n > haystack.size() - from) return std::string_view::npos;
    const char* h = haystack.data();
    // The last offset where the whole needle still fits.
    const size_t lastStart = haystack.size() - n;
    const size_t last = n - 1;
    const ScanByte first(needle[0]), final(needle[last]);
    size_t i = from;
#ifdef __SSE2__
    // Sixteen candidate starts at a time: only those whose first and last bytes both fit are compared whole.
    const __m128i firstOr = _mm_set1_epi8(char(first.orMask)), firstWant = _mm_set1_epi8(char(first.want));
    const __m128i finalOr = _mm_set1_epi8(char(final.orMask)), finalWant = _mm_set1_epi8(char(final.want));
    // i + 15 <= lastStart keeps both loads inside the haystack: the tails load ends at i + last +
    // 15, at most lastStart + last, the final byte. For a 40-byte haystack and a 5-byte needle,
    // lastStart is 35; this loop tests starts 0-31 and the byte loop tests 32-35.
    for (; i + 15 <= lastStart; i += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + last));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(heads, firstOr), firstWant),
                                          _mm_cmpeq_epi8(_mm_or_si128(tails, finalOr), finalWant));
        // Bit k stands for start i + k. Clearing the lowest bit each round tries starts left to
        // right, so the first full match is the leftmost.
        for (unsigned bits = unsigned(_mm_movemask_epi8(hit)); bits != 0; bits &= bits - 1) {
            const size_t at = i + size_t(__builtin_ctz(bits));
            if (equalFoldedAt(h + at, needle)) return at;
        }
    }
#endif
    // This loop is also the whole search without SSE2; only the first byte is tested before the
    // full compare.
    for (; i <= lastStart; ++i)
        if ((static_cast<unsigned char>(h[i]) | first.orMask) == first.want && equalFoldedAt(h + i, needle)) return i;
    return std::string_view::npos;
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    return findNoCase(haystack, needle) != std::string_view::npos;
}

bool isGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isGbkTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

bool isGbkLead(std::string_view text, size_t pos) {
    // Walk from the start: a lead byte's partner is never itself a lead.
    size_t i = 0;
    while (i < pos) i += gbkCharLength(text, i);
    // When the walk jumps over pos, pos is the second byte of a character and the result is false.
    // A lead byte as the last byte also gives false, and the cost grows with pos.
    return i == pos && pos < text.size() && isGbkLeadByte((unsigned char)text[pos]) && pos + 1 < text.size();
}

std::string lowerLocale(std::string_view gbkText) {
    std::string out(gbkText);
    for (size_t i = 0; i < out.size(); ++i) {
        // The byte after a lead is skipped unchanged: GBK trail bytes include 0x41-0x5A, so a
        // trail equal to 'A' would otherwise become 'a' and change the character.
        if (isGbkLeadByte((unsigned char)out[i]) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        out[i] = lowerAscii(out[i]);
    }
    return out;
}

size_t gbkCharLength(std::string_view text, size_t pos) {
    // pos must be below text.size(); a lead with nothing after it counts as one byte.
    return (isGbkLeadByte((unsigned char)text[pos]) && pos + 1 < text.size()) ? 2 : 1;
}

// Double-byte characters of the needle compare exactly, every other byte ignoring ASCII case.
static bool equalLocaleAt(std::string_view hay, size_t i, std::string_view needle) {
    size_t k = 0;
    while (k < needle.size()) {
        const unsigned char h = hay[i + k], n = needle[k];
        // Whether a character is double-byte is read from the needle. The caller must ensure that
        // i + needle.size() <= hay.size().
        if (isGbkLeadByte(n) && k + 1 < needle.size()) {
            if (h != n || hay[i + k + 1] != needle[k + 1]) return false;
            k += 2;
            continue;
        }
        if (lowerAscii(char(h)) != lowerAscii(char(n))) return false;
        ++k;
    }
    return true;
}

size_t findNoCaseLocale(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.empty() || needle.size() > hay.size()) return std::string_view::npos;
    // Only character starts are candidates. A match ignoring ASCII case byte by byte is needed for
    // one by the locale's rules, so the fast search finds the places worth walking to.
    size_t i = 0;
    while (i < from) i += gbkCharLength(hay, i);
    // i starts at the first character start at or after `from`. Each found candidate is either a
    // character start, checked exactly, or lies inside a character and is passed. Either way i
    // grows, so each search starts further right and the loop ends.
    for (;;) {
        const size_t candidate = findNoCase(hay, needle, i);
        if (candidate == std::string_view::npos) return std::string_view::npos;
        while (i < candidate) i += gbkCharLength(hay, i);
        // A walk that lands past the candidate shows it was a trail byte, and the search resumes
        // from the next character start.
        if (i == candidate) {
            if (equalLocaleAt(hay, i, needle)) return i;
            i += gbkCharLength(hay, i);
        }
    }
}

int compareNoCaseLocale(std::string_view a, std::string_view b) {
    const std::string la = lowerLocale(a), lb = lowerLocale(b);
    // Both sides are folded the locale way, then compared bytewise; the result is clamped to -1, 0
    // or 1.
    const int c = la.compare(lb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair is one break, and a final break adds no empty line. "a\r\n\nb" gives "a",
        // "", "b", and an empty text gives no lines.
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    size_t total = 0;
    // Each line needs two more bytes for its CR LF, so one reservation covers the whole result.
    for (const auto& l : lines) total += l.size() + 2;
    out.reserve(total);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// The first CR or LF at or after p, or end.
static const char* nextLineBreak(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    // Only whole 16-byte blocks are scanned here. Bit k of the mask is set when byte k is CR or
    // LF, so the lowest set bit is the first break; the rest goes to the byte loop.
    for (; end - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned bits =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf))));
        if (bits != 0) return p + __builtin_ctz(bits);
    }
#endif
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

std::string toLineList(std::string_view text) {
    // One output buffer, no line objects: pages of megabytes pass through here.
    std::string out;
    // Leaves room for the byte each lone CR or LF gains, assuming about one line per sixteen
    // bytes, plus a final CR LF.
    out.reserve(text.size() + text.size() / 16 + 2);
    const char* p = text.data();
    const char* end = p + text.size();
    // An empty text gives an empty result. Text after the last break still gets its CR LF, so
    // "a\nb" becomes "a\r\nb\r\n".
    while (p < end) {
        const char* brk = nextLineBreak(p, end);
        out.append(p, brk);
        out += "\r\n";
        if (brk == end) break;
        // CR LF is consumed as one break, and so is a lone CR or LF.
        p = brk + ((*brk == '\r' && brk + 1 < end && brk[1] == '\n') ? 2 : 1);
    }
    return out;
}

void makeLineList(std::string& text) {
    bool inForm = text.empty() || text.ends_with("\r\n");
    // The scan stops at the first lone CR or LF; p += 2 steps over each CR LF pair. "a\r\nb" fails
    // only the ending test and is converted into "a\r\nb\r\n".
    for (const char *p = text.data(), *end = p + text.size(); inForm && (p = nextLineBreak(p, end)) < end; p += 2)
        inForm = *p == '\r' && p + 1 < end && p[1] == '\n';
    if (!inForm) text = toLineList(text);
}

std::string trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (unsigned char)text[b] <= 32) ++b;
    while (e > b && (unsigned char)text[e - 1] <= 32) --e;
    return std::string(text.substr(b, e - b));
}

bool parseInt(std::string_view text, long long& out) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        i = 1;
    }
    // A lone sign such as "-" is rejected.
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        // v * 10 + d stays within LLONG_MAX exactly when v <= (LLONG_MAX - d) / 10, tested before
        // the multiply. Negative results therefore reach -LLONG_MAX at most.
        if (v > (9223372036854775807LL - (t[i] - '0')) / 10) return false;
        v = v * 10 + (t[i] - '0');
    }
    out = neg ? -v : v;
    return true;
}

bool parseDouble(std::string_view text, double& out) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    // Only digits, '.', signs and e/E pass, so strtod never sees inner blanks, "inf", "nan" or hex
    // forms.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // The whole text must be consumed, and a range error from strtod rejects the value.
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    out = v;
    return true;
}

static std::string convert(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    // An encoding pair that iconv cannot open is thrown to the caller rather than giving an empty
    // result.
    if (cd == (iconv_t)-1) throw std::runtime_error(std::string("iconv_open failed for ") + from + " -> " + to);
    std::string out;
    // Twice the input plus 16 bytes is the first guess; E2BIG doubles it.
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t done = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + done;
        size_t outLeft = out.size() - done;
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // iconv advances outPtr and lowers outLeft as it writes, so `done` is recomputed from the
        // space left after every call, failed or not.
        done = out.size() - outLeft;
        // A call that returns without error has consumed all the input.
        if (r != (size_t)-1) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            // An invalid or cut-off sequence: keep the byte as "?" and go on, never lose the rest.
            if (out.size() - done < 1) out.resize(out.size() * 2);
            out[done++] = '?';
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    // Trims the buffer to the bytes actually written.
    out.resize(done);
    return out;
}

std::string gbkToUtf8(std::string_view gbkText) { return convert("UTF-8", "GB18030", gbkText); }
std::string utf8ToGbk(std::string_view utf8Text) { return convert("GB18030", "UTF-8", utf8Text); }
std::string gbk(std::u8string_view lit) {
    // The char8_t bytes of the literal are read as plain chars with unchanged values.
    return utf8ToGbk(std::string_view(reinterpret_cast<const char*>(lit.data()), lit.size()));
}
std::string gbk(std::string_view utf8Text) { return utf8ToGbk(utf8Text); }

}  // namespace bytes
