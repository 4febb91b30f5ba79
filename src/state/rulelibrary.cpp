// The 948-byte site rule record and the library header.
#include "state/rulelibrary.h"

#include "base/bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Stores the value as four bytes, least significant first: 0x01020304 becomes 04 03 02 01. `out`
// must already hold at + 4 bytes, because the loop writes in place and never grows the string.
void putInt32(std::string& out, size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Reverses putInt32: the bytes are cast to unsigned before shifting so that a high byte such as
// 0xFF is not sign-extended. The result is then reinterpreted as signed.
std::int32_t getInt32(std::string_view in, size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// A length-prefixed string cut at its maximum.
void putShortString(std::string& out, size_t at, std::string_view value, int maxLength) {
    // A field takes one length byte plus maxLength text bytes. With maxLength 80, a 100-byte value
    // keeps its first 80 bytes and the length byte reads 80.
    const size_t n = std::min(value.size(), size_t(maxLength));
    out[at] = char(n);
    std::memcpy(out.data() + at + 1, value.data(), n);
}

std::string getShortString(std::string_view in, size_t at, int maxLength) {
    // The length byte is clamped to the field's maximum. A byte of 200 in an 80-byte field yields
    // 80 bytes, so reading stays inside the field's own slot.
    const size_t n = std::min<size_t>(static_cast<unsigned char>(in[at]), size_t(maxLength));
    return std::string(in.substr(at + 1, n));
}

const char kVersionMark[] = "1.0.0.0";

}  // namespace

// Each offset is the previous offset plus 1 + the previous maxLength. For example, webbz covers
// 0..80 and webadd starts at 81, and nextpage covers 684..714. The four flag bytes follow from
// 715, and bytes 719..947 stay zero.
const std::array<SiteRuleField, 15>& siteRuleFields() {
    static const std::array<SiteRuleField, 15> fields = {{
        {"webbz", &SiteRule::webbz, 0, 80},
        {"webadd", &SiteRule::webadd, 81, 80},
        {"nlbzstart", &SiteRule::nlbzstart, 162, 80},
        {"nlbzend", &SiteRule::nlbzend, 243, 50},
        {"nlbzhave", &SiteRule::nlbzhave, 294, 50},
        {"nlbznohave", &SiteRule::nlbznohave, 345, 50},
        {"nlbzchave", &SiteRule::nlbzchave, 396, 30},
        {"nlbznochave", &SiteRule::nlbznochave, 427, 30},
        {"btbzstart", &SiteRule::btbzstart, 458, 50},
        {"btbzend", &SiteRule::btbzend, 509, 50},
        {"btbzhave", &SiteRule::btbzhave, 560, 30},
        {"btbznohave", &SiteRule::btbznohave, 591, 30},
        {"btbzchave", &SiteRule::btbzchave, 622, 30},
        {"btbznochave", &SiteRule::btbznochave, 653, 30},
        {"nextpage", &SiteRule::nextpage, 684, 30},
    }};
    return fields;
}

namespace {
constexpr int kNoscriptAt = 715, kNoiframeAt = 716, kNolinkAt = 717, kShowlinkwebAt = 718;
}

SiteRule normalizedRule(const SiteRule& rule) {
    SiteRule out = rule;
    for (const auto& f : siteRuleFields()) {
        std::string& value = out.*f.member;
        // Byte by byte: a trail byte in A-Z is folded too, and the cut may split a character.
        value = bytes::lowerAscii(value.substr(0, std::min(value.size(), size_t(f.maxLength))));
    }
    return out;
}

std::string encodeSiteRule(const SiteRule& rule) {
    const SiteRule r = normalizedRule(rule);
    std::string record(kSiteRuleSize, '\0');
    for (const auto& f : siteRuleFields()) putShortString(record, f.offset, r.*f.member, f.maxLength);
    // A flag is written as exactly 1 or 0. On reading, only the byte 1 counts as true, so any
    // other value in a damaged record reads as false.
    record[kNoscriptAt] = r.noscript ? 1 : 0;
    record[kNoiframeAt] = r.noiframe ? 1 : 0;
    record[kNolinkAt] = r.nolink ? 1 : 0;
    record[kShowlinkwebAt] = r.showlinkweb ? 1 : 0;
    return record;
}

SiteRule decodeSiteRule(std::string_view record) {
    SiteRule r;
    // A short record yields a rule with all fields empty and all flags false, and nothing is read
    // from it.
    if (record.size() < size_t(kSiteRuleSize)) return r;
    for (const auto& f : siteRuleFields()) r.*f.member = getShortString(record, f.offset, f.maxLength);
    r.noscript = record[kNoscriptAt] == 1;
    r.noiframe = record[kNoiframeAt] == 1;
    r.nolink = record[kNolinkAt] == 1;
    r.showlinkweb = record[kShowlinkwebAt] == 1;
    return r;
}

std::string makeLibraryHeader(int recordCount) {
    std::string header(kLibraryHeaderSize, '\0');
    // The layout is the version mark at 0 (length byte plus up to 10 bytes), again at 11, the
    // record count at 24 and the record size at 28. Every other byte of the 132 is zero.
    putShortString(header, 0, kVersionMark, 10);
    putShortString(header, 11, kVersionMark, 10);
    putInt32(header, 24, recordCount);
    putInt32(header, 28, kSiteRuleSize);
    return header;
}

int headerRecordCount(std::string_view header) {
    // Reading bytes 24..27 needs at least 28 bytes, so a shorter header counts as empty.
    return header.size() >= 28 ? getInt32(header, 24) : 0;
}

int RuleLibrary::count() const {
    // A negative count reads as 0, and a count of 9000 reads as 5000.
    return std::clamp(headerRecordCount(header), 0, kLibrarySlots);
}

const SiteRule& RuleLibrary::at(size_t slot) const {
    // A single shared default rule is returned for every slot that was never filled. Callers get a
    // const reference and cannot change it.
    static const SiteRule empty;
    return slot < rows.size() ? rows[slot] : empty;
}

SiteRule& RuleLibrary::slot(size_t slot) {
    if (slot >= size_t(kLibrarySlots)) throw std::out_of_range("rule library slot " + std::to_string(slot));
    // Growing to slot + 1 makes the slots below it default, empty rules. Filling slot 9 of an
    // empty table creates ten rows.
    if (slot >= rows.size()) rows.resize(slot + 1);
    return rows[slot];
}
