// The fast searches and the one-pass line-list form agree with plain byte-by-byte definitions.
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Folds ASCII A–Z only. "@" (0x40) and "`" (0x60) differ by the same 0x20 bit as a letter pair but
// must stay distinct, so a search that simply masks that bit would disagree with this one.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The reference search returns the first i at or after from where every folded byte matches. An
// empty needle gives npos rather than from, and a from past the end also gives npos, because the
// loop never runs.
size_t plainFindNoCase(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.empty()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && fold(hay[i + k]) == fold(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// Bytes 0x81 to 0xFE start a two-byte GBK character.
bool lead(char c) { return (unsigned char)c >= 0x81 && (unsigned char)c <= 0xFE; }

// Matches may begin only on character boundaries, because i steps over each two-byte character; a
// lead byte in the last position counts as a single byte. A two-byte character in the needle must
// match exactly, and only single bytes are folded. Since k + 1 < needle.size() and i +
// needle.size() <= hay.size(), the hay[i + k + 1] access stays in bounds.
size_t plainFindLocale(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return std::string_view::npos;
    for (size_t i = 0; i + needle.size() <= hay.size(); i += (lead(hay[i]) && i + 1 < hay.size()) ? 2 : 1) {
        size_t k = 0;
        while (k < needle.size()) {
            if (lead(needle[k]) && k + 1 < needle.size()) {
                if (hay[i + k] != needle[k] || hay[i + k + 1] != needle[k + 1]) break;
                k += 2;
            } else if (fold(hay[i + k]) == fold(needle[k])) {
                ++k;
            } else {
                break;
            }
        }
        if (k >= needle.size()) return i;
    }
    return std::string_view::npos;
}

// Texts over bytes that tempt a search: both cases of letters, "@" and "`" (one case bit apart),
// line ends, NUL and GBK lead bytes.
std::string randomText(std::mt19937& rng, size_t length) {
    static const char kAlphabet[] = {'a', 'A', 'b', 'B', '@', '`', '<', '>', '\r', '\n', '\0', '\x81', '\xfe', '\xff'};
    std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 1);
    std::string text(length, ' ');
    for (char& c : text) c = kAlphabet[pick(rng)];
    return text;
}

}  // namespace

TEST(BytesSearch, FindNoCaseAgreesWithTheByteByByteSearch) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        // Haystacks of 0 to 79 bytes and needles of 1 to 4 bytes, so the empty-needle case is left
        // out of the comparison.
        const std::string hay = randomText(rng, rng() % 80);
        const std::string needle = randomText(rng, 1 + rng() % 4);
        // from can reach hay.size() + 1, so start positions at and past the end are checked too.
        const size_t from = hay.empty() ? 0 : rng() % (hay.size() + 2);
        ASSERT_EQ(bytes::findNoCase(hay, needle, from), plainFindNoCase(hay, needle, from))
            << testing::PrintToString(hay) << " / " << testing::PrintToString(needle) << " from " << from;
    }
    // The match sits after a long run of non-matching bytes. Starting at 101, one byte past the
    // match, must find nothing.
    const std::string longText = std::string(100, 'x') + "</ScRiPt>";
    EXPECT_EQ(bytes::findNoCase(longText, "</script>"), 100u);
    EXPECT_EQ(bytes::findNoCase(longText, "</script>", 101), std::string::npos);
}

TEST(BytesSearch, LocaleFindAgreesWithTheCharacterByCharacterSearch) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const std::string hay = randomText(rng, rng() % 80);
        const std::string needle = randomText(rng, 1 + rng() % 3);
        ASSERT_EQ(bytes::findNoCaseLocale(hay, needle), plainFindLocale(hay, needle))
            << testing::PrintToString(hay) << " / " << testing::PrintToString(needle);
    }
}

// The one-pass line-list form must equal splitting into lines and joining them again, for every
// random text.
TEST(BytesSearch, LineListAgreesWithSplitAndJoin) {
    std::mt19937 rng(13);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomText(rng, rng() % 80);
        ASSERT_EQ(bytes::toLineList(text), bytes::joinLines(bytes::splitLines(text))) << testing::PrintToString(text);
    }
}
