// The bounded replace-everywhere and the address helpers.
#include "base/address.h"
#include "base/replaceall.h"

#include <gtest/gtest.h>

TEST(ReplaceAll, StartsOnlyOnAnExactCaseOccurrenceThenIgnoresCase) {
    struct Case { std::string pattern, replacement, text, want; };
    const Case cases[] = {
        {"A", "b", "aaa", "aaa"},
        {"a", "b", "aA", "bb"},
        {"\r", "", "a\r\nb\r", "a\nb"},
        {"", "x", "abc", "abc"},
        {"abc", "x", "", ""},
        // Occurrences formed anew by a pass go in the next pass...
        {"ab", "", "aabb", ""},
        // ...but never more than five passes.
        {"ab", "", "aaaaaabbbbbb", "ab"},
        // The replacement contains the pattern: one pass only.
        {"ab", "xaby", "abAB", "xabyxaby"},
        // A double-byte character whose trail byte is "a" is neither matched nor changed.
        {"a", "b", "\x81" "aAa", "\x81" "abb"},
        // The exact-case start condition is met by a trail byte; the replacing still keeps it whole.
        {"A", "b", "\x81" "Aa", "\x81" "Ab"},
        {std::string("\0", 1), "-", std::string("a\0b\0", 4), "a-b-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " -> " + c.replacement + " in " + c.text);
        EXPECT_EQ(replaceall(c.pattern, c.replacement, c.text), c.want);
    }
}

TEST(ReplaceAll, PassLimitIsTheCallers) {
    struct Case { std::string pattern, replacement, text; int passLimit; std::string want; };
    const Case cases[] = {
        {"x", "y", "xXx", 1, "yyy"},
        // One pass does not look again at what it has just put together.
        {"ab", "", "aabb", 1, "ab"},
        {"ab", "", "aaabbb", 2, "ab"},
        {"ab", "", "ab", 0, "ab"},
        {"ab", "", "ab", -3, "ab"},
        // A replacement holding the pattern makes the limit one, before a limit of none counts.
        {"ab", "[ab]", "ab-AB", 0, "[ab]-[ab]"},
        {"ab", "[ab]", "ab", -1, "[ab]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " -> " + c.replacement + " in " + c.text + " limit " + std::to_string(c.passLimit));
        EXPECT_EQ(replacealln(c.pattern, c.replacement, c.text, c.passLimit), c.want);
    }
}

TEST(AddressParts, ExtensionLastPartAndLastCharacter) {
    struct Case { std::string text, extension, cut, lastPart; };
    const Case cases[] = {
        {"http://h/list/12.shtml", ".shtml", "http://h/list/12", "12.shtml"},
        {"http://h/show.asp?id=3", "", "http://h/show", "show.asp?id=3"},
        {"http://h/a.b/", "", "http://h/a", ""},
        {"http://h/a.b/c", "", "http://h/a", "c"},
        {"http://h/p.php?a=1&b", "", "http://h/p", "p.php?a=1&b"},
        {"C:\\data\\x.txt", ".txt", "C:\\data\\x", "x.txt"},
        {"a\\b/c", "", "a\\b/c", "c"},
        {"abc", ".abc", "abc", "abc"},
        {"abc.", "", "abc", "abc."},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getextension(c.text), c.extension);
        EXPECT_EQ(cutextension(c.text), c.cut);
        EXPECT_EQ(getlastpart(c.text), c.lastPart);
    }
    EXPECT_EQ(lastcharpos("/", "a/b/c"), 4);
    EXPECT_EQ(lastcharpos("/", "/"), 1);
    EXPECT_EQ(lastcharpos("/", "abc"), 0);
    EXPECT_EQ(lastcharpos("/x", "x/a"), 2);
    EXPECT_EQ(lastcharpos("", "a/"), 0);
}

TEST(PagingBase, CutsSmallPageNumbersAndEverySuffixThatIsNoNumber) {
    struct Case { std::string address, marker, want; };
    const Case cases[] = {
        {"http://h/a/1234_3.html", "_", "http://h/a/1234"},
        {"http://h/a/12_499.html", "_", "http://h/a/12"},
        {"http://h/a/2009_1234.html", "_", "http://h/a/2009_1234"},
        {"http://h/a/2009_500.html", "_", "http://h/a/2009_500"},
        {"http://h/a/news_x_y.html", "_", "http://h/a/news"},
        // Once the suffix is no number it stays none: the digits in front are cut as well.
        {"http://h/a/1_3_x.html", "_", "http://h/a/1"},
        // An empty suffix is no number; the number in front of two markers still counts.
        {"http://h/a/7_3__.html", "_", "http://h/a/7"},
        {"http://h/a/12-2.htm", "-", "http://h/a/12"},
        // Too large for a number at all.
        {"http://h/a/5_99999999999999999999.html", "_", "http://h/a/5"},
        {"http://h/a/5_00000000000000000000003.html", "_", "http://h/a/5"},
        {"http://h/a/123.html", "_", "http://h/a/123"},
        {"http://h/a/123", "_", "http://h/a/123"},
        {"http://h/a/123.html", "", "http://h/a/123"},
        // An empty marker cuts at the last "." even inside the host name.
        {"http://www.x.com/", "", "http://www.x"},
        // A marker of two or more characters cuts at its first occurrence, ignoring case.
        {"http://h/a_PAGE2.html", "_page", "http://h/a"},
        {"http://h/a.html", "_page", "http://h/a.html"},
        {"", "_", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " with " + c.marker);
        EXPECT_EQ(getpagingbase(c.address, c.marker), c.want);
    }
}

TEST(PageName, GivesTheStemTheModeWordOrTheCleanedLastPart) {
    struct Case { std::string address, modeWord, marker, want; };
    const Case cases[] = {
        {"http://h/d/12345.html", "", "", "12345"},
        {"http://h/D/AB.HTM", "", "", "ab"},
        {"http://h/d/", "", "", ""},
        {"http://h/d/12\r\n3.html", "", "", "123"},
        {"http://h/d/a.b.c", "", "", "a"},
        {"http://h/show.asp?id=7", "Title", "", "Title"},
        {"http://h/show.asp?id=7", "", "", "show"},
        {"http://h/show.php?id=7", "Title", "", "show"},
        {"http://h/show.asp?id=7", "vkf", "", "show.aspid7"},
        {"http://h/d/x,y:z<1>\"q\".html", "vkf", "", "xyz1q"},
        {"http://h/d/a.shtml", "vkf", "_", "a"},
        {"http://h/d/123_2.html", "", "_", "123"},
        {"http://h/d/123.html", "", "_", "123"},
        {"http://h/show.asp?id=7", "", "_", "show.asp?id=7"},
        // The marker found past the stem leaves the whole stem.
        {"http://h/d/a.b_c", "", "_", "a"},
        {"http://h/d/a_P2.html", "", "_P", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " / " + c.modeWord + " / " + c.marker);
        EXPECT_EQ(getpagename(c.address, c.modeWord, c.marker), c.want);
    }
}
