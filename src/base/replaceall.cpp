// The bounded replace-everywhere that ignores case by the locale's rules.
#include "base/replaceall.h"

#include "base/bytes.h"

#include <string_view>

namespace {

// One left-to-right pass replacing every occurrence of the pattern, ignoring case by the locale's
// rules; replaced text is never looked at again.
std::string replaceOnePass(std::string_view pattern, std::string_view replacement, std::string_view text) {
    std::string out;
    // Room for one replacement that lengthens the text: filling a template with a page-sized text
    // then never copies the page into a buffer twice its size.
    out.reserve(text.size() + (replacement.size() > pattern.size() ? replacement.size() - pattern.size() : 0));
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
