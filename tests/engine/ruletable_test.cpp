// The rule table: what `chengyue-rules print` writes reads back to the same rules and records.
#include "base/bytes.h"
#include "base/files.h"
#include "rules/libraryfile.h"
#include "rules/ruletable.h"

#include "scratchfolder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Only webbz varies between cases; the fixed webadd keeps every other field equal.
SiteRule ruleWithSiteMark(const std::string& webbz) {
    SiteRule rule;
    rule.webbz = webbz;
    rule.webadd = "a.com";
    return rule;
}

// A field of random bytes, rich in what a table line treats specially, in whole and broken
// double-byte characters, in the four-byte GB18030 form and in bytes no character starts with.
std::string randomField(std::mt19937& rng, size_t maxLength) {
    // The NUL is appended as a char because a string literal would end at it.
    static const std::string special = std::string("#\t\r\n\\x0aF ") + '\0' + "\x7f\x80\xff\x01\x1f";
    // Cases 0 to 3 each pick one form; both 4 and 5 fall to the default, so plain random bytes
    // come twice as often. lead and trail span the double-byte ranges.
    std::uniform_int_distribution<int> kind(0, 5), byte(0, 255), lead(0x81, 0xFE), trail(0x40, 0xFE);
    std::string field;
    const size_t length = std::uniform_int_distribution<size_t>(0, maxLength)(rng);
    // Case 3 appends four bytes at once, so a field can run past the drawn length by up to three
    // bytes.
    while (field.size() < length) {
        switch (kind(rng)) {
        case 0: field += special[size_t(byte(rng)) % special.size()]; break;
        case 1: field += char(lead(rng)), field += char(trail(rng)); break;
        case 2: field += char(lead(rng)); break;
        case 3: field += "\x81\x30\x81\x30"; break;
        default: field += char(byte(rng)); break;
        }
    }
    return field;
}

std::vector<SiteRule> randomRules(std::mt19937& rng, int count) {
    std::vector<SiteRule> rules;
    std::bernoulli_distribution flag;
    for (int i = 0; i < count; ++i) {
        SiteRule rule;
        // Every text field gets up to four bytes beyond its maxLength, so cutting to length is
        // also exercised; each rule is normalized before use.
        for (const auto& f : siteRuleFields()) rule.*f.member = randomField(rng, size_t(f.maxLength) + 4);
        rule.noscript = flag(rng), rule.noiframe = flag(rng), rule.nolink = flag(rng), rule.showlinkweb = flag(rng);
        rules.push_back(normalizedRule(rule));
    }
    return rules;
}

}  // namespace

TEST(RuleTable, PrintsWhatAReaderWouldTakeOtherwiseEscaped) {
    struct Case { std::string webbz, printed; };
    const Case cases[] = {
        {"#site", "\\x23site"},
        {"a#b", "a#b"},
        {"a\tb\r\nc\\d", "a\\tb\\r\\nc\\\\d"},
        {"\\x41", "\\\\x41"},
        {bytes::gbk(u8"新浪"), reinterpret_cast<const char*>(u8"新浪")},
        {"\x81", "\\x81"},
        {"\x81\x30\x81\x30", "\\x810\\x810"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        const std::string table = ruleTableText({ruleWithSiteMark(c.webbz)});
        // The first line of the table is skipped; webbz is the first tab-separated column of the
        // rule's line.
        const std::string line = table.substr(table.find('\n') + 1);
        // A leading '#' is escaped but an inner one is not. Tab, CR, LF and backslash are escaped,
        // so a literal "\x41" doubles its backslash. GBK text prints as UTF-8, and a lone lead
        // byte or the four-byte form prints lead bytes as \x escapes.
        EXPECT_EQ(line.substr(0, line.find('\t')), c.printed);
        EXPECT_EQ(parseRuleTable(table), std::vector<SiteRule>{ruleWithSiteMark(c.webbz)});
    }
}

TEST(RuleTable, PrintThenBuildGivesEveryLibraryBackByteForByte) {
    // A fixed seed makes each failing round reproducible.
    std::mt19937 rng(20240318);
    ScratchFolder dir;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const auto rules = randomRules(rng, 50);
        libraryfile::writeLibrary(rules, dir.path() + "records1", dir.path() + "library1");

        const std::string table = ruleTableText(libraryfile::readLibraryRules(dir.path() + "library1"));
        const auto built = parseRuleTable(table);
        libraryfile::writeLibrary(built, dir.path() + "records2", dir.path() + "library2");

        // Rules built back from the table must equal the originals, and the records file must
        // match byte for byte. Printing the second library must give the same table text.
        ASSERT_EQ(built, rules);
        ASSERT_EQ(files::read(dir.path() + "records2"), files::read(dir.path() + "records1"));
        ASSERT_EQ(ruleTableText(libraryfile::readLibraryRules(dir.path() + "library2")), table);
    }
}
