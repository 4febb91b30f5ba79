// The block remover and the cutter agree with their plain restatements on many small random pages.
#include "extract/cleaning.h"
#include "extract/cutting.h"
#include "textreference.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Pages and markers built from pieces that make markers meet, nest, overlap and stay open.
std::string randomText(std::mt19937& rng, size_t pieces) {
    // The pieces can form "<d" and "</d>" in either case or split them across pieces, and they add
    // line breaks, a NUL, 0xff and a 'd' right after a 0x81 byte to the page.
    static const std::string kPieces[] = {"<", ">", "<d", "<D", "</d>", "</D>", "iv", "x", "X", "ad", "AD",
                                          " ", "\r", "\n", "\r\n", std::string(1, '\0'), "\xff", "\x81" "d"};
    std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
    std::string text;
    for (size_t i = 0; i < pieces; ++i) text += kPieces[pick(rng)];
    return text;
}

}  // namespace

TEST(TextRandom, DelBlockStrAgreesWithThePlainAlgorithm) {
    // With a fixed seed every run draws the same 4000 rounds, and a failing round prints its
    // inputs.
    std::mt19937 rng(3);
    for (int round = 0; round < 4000; ++round) {
        // Pages take 0 to 29 pieces; markers take one or two, so they are never empty.
        const std::string page = randomText(rng, rng() % 30);
        const std::string s = randomText(rng, 1 + rng() % 2), e = randomText(rng, 1 + rng() % 2);
        // Each filter is empty in about two rounds of three.
        const std::string have = rng() % 3 ? "" : randomText(rng, 1), notHave = rng() % 3 ? "" : randomText(rng, 1);
        // Empty pages are skipped only after every draw of the round, so later rounds draw the
        // same values as if the page had been compared.
        if (page.empty()) continue;
        ASSERT_EQ(delblockstr("", page, s, e, have, notHave), textreference::delblock(page, s, e, have, notHave))
            << testing::PrintToString(page) << " | " << testing::PrintToString(s) << " " << testing::PrintToString(e)
            << " | " << testing::PrintToString(have) << " " << testing::PrintToString(notHave);
    }
}

TEST(TextRandom, GetBlockStrAgreesWithThePlainAlgorithm) {
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; ++round) {
        const std::string page = randomText(rng, rng() % 30);
        const std::string s = randomText(rng, 1 + rng() % 2), e = randomText(rng, 1 + rng() % 2);
        const auto filter = [&] { return rng() % 3 ? std::string() : randomText(rng, 1); };
        // Declarators in one declaration are initialized in order, so the four filters draw from
        // rng in a fixed sequence and the seed replays the same round.
        const std::string tagHave = filter(), tagNotHave = filter(), contentHave = filter(), contentNotHave = filter();
        const bool all = rng() % 2;
        ASSERT_EQ(getblockstr(page, s, e, tagHave, tagNotHave, contentHave, contentNotHave, all),
                  textreference::getblock(page, s, e, tagHave, tagNotHave, contentHave, contentNotHave, all))
            << testing::PrintToString(page) << " | " << testing::PrintToString(s) << " " << testing::PrintToString(e)
            << " | " << testing::PrintToString(tagHave) << " " << testing::PrintToString(tagNotHave) << " | "
            << testing::PrintToString(contentHave) << " " << testing::PrintToString(contentNotHave) << " " << all;
    }
}
