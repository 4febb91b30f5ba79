// The rule library: one site rule (its 948-byte record), the library header and the
// in-memory table of 5000 slots that the smart rule searches.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One row of the library. The texts are GBK bytes; in a record they are stored
// lower-cased (A-Z only) and cut at their maximum length.
struct SiteRule {
    std::string webbz;        // site mark, the rule's key
    std::string webadd;       // site address a page address is matched against
    std::string nlbzstart;    // body start code
    std::string nlbzend;      // body end code
    std::string nlbzhave;     // text the body's opening tag must contain
    std::string nlbznohave;   // text the body's opening tag must not contain
    std::string nlbzchave;    // text the body must contain
    std::string nlbznochave;  // text the body must not contain
    std::string btbzstart;    // title start code
    std::string btbzend;      // title end code
    std::string btbzhave;
    std::string btbznohave;
    std::string btbzchave;
    std::string btbznochave;
    std::string nextpage;     // next-page link marker
    bool noscript = false;
    bool noiframe = false;
    bool nolink = false;
    bool showlinkweb = false;

    bool operator==(const SiteRule&) const = default;
};

// A string field of the record: member, offset, maximum length.
struct SiteRuleField {
    const char* name;
    std::string SiteRule::*member;
    int offset;
    int maxLength;
};

inline constexpr int kSiteRuleSize = 948;
inline constexpr int kLibraryHeaderSize = 132;
inline constexpr int kLibrarySlots = 5000;

// The fifteen string fields in record order.
const std::array<SiteRuleField, 15>& siteRuleFields();

// Lower-cases (A-Z only) and cuts every string field as the record stores it.
SiteRule normalizedRule(const SiteRule& rule);
// The 948-byte record of a rule (normalized on the way); reserved bytes are zero.
std::string encodeSiteRule(const SiteRule& rule);
// Reads a rule from a record of at least 948 bytes. A length byte above the field's
// maximum is taken as the maximum, so a damaged record never spills into its neighbour.
SiteRule decodeSiteRule(std::string_view record);

// The 132-byte library header: two version strings, the record count, the record size.
std::string makeLibraryHeader(int recordCount);
int headerRecordCount(std::string_view header);

struct RuleLibrary {
    std::string header = std::string(kLibraryHeaderSize, '\0');  // as last read from a library file
    // The slots filled so far. A slot never filled reads as an empty rule, so the table takes
    // room for the rows it holds, not for all 5000 (2.4 MB); it never shrinks, so the rows
    // above a smaller library's count stay as they were.
    std::vector<SiteRule> rows;
    // The row (1-based, 0 = none) the smart rule matched last; kept from call to call
    // so consecutive pages of one site find their row at once.
    int matchedRow = 0;

    // The header's record count, which bounds every lookup (never above the slot count).
    int count() const;
    // The rule in a slot (0-based); an empty rule for a slot never filled.
    const SiteRule& at(size_t slot) const;
    // A slot to fill (0-based, below the slot count), the slots before it made when missing.
    SiteRule& slot(size_t slot);
};
