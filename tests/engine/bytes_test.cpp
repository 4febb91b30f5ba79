// Case folding, the line-list form and GBK conversion.
#include "base/bytes.h"

#include <gtest/gtest.h>

using namespace bytes;

TEST(Bytes, LineListSplitsEveryLineEndAndEndsEachLineWithCrLf) {
    struct Case { std::string in, want; };
    const Case cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
        {std::string("x\0y\n", 4), std::string("x\0y\r\n", 5)},
    };
    for (const auto& c : cases) EXPECT_EQ(toLineList(c.in), c.want) << c.in;
}

TEST(Bytes, LocaleFoldingKeepsDoubleByteCharactersWhole) {
    // 0x81 0x41 is one GBK character whose trail byte is "A"; it must not fold or match "a".
    const std::string text = "\x81\x41" "B";
    EXPECT_EQ(lowerLocale(text), "\x81\x41" "b");
    EXPECT_EQ(findNoCaseLocale(text, "ab"), std::string::npos);
    EXPECT_EQ(findNoCaseLocale(text, "b"), 2u);
    EXPECT_EQ(findNoCase("xAbC", "abc"), 1u);
}

TEST(Bytes, GbkRoundTripsThroughUtf8) {
    const std::string g = gbk(u8"澄岳数据采集器");
    EXPECT_EQ(g.size(), 14u);
    EXPECT_EQ(gbkToUtf8(g), std::string(reinterpret_cast<const char*>(u8"澄岳数据采集器")));
}

TEST(Bytes, ParseIntAcceptsOnlyWholeNumbers) {
    long long v = 0;
    EXPECT_TRUE(parseInt(" 12 ", v));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(parseInt("-3", v));
    EXPECT_EQ(v, -3);
    for (const char* bad : {"", "1.5", "abc", "12a", "-"}) EXPECT_FALSE(parseInt(bad, v)) << bad;
}
