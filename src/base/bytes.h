// Byte-string helpers shared by every room: case folding, the line-list form, GBK conversion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bytes {

// Folds A-Z to a-z; every other byte is compared as it is ("ignoring case").
char lowerAscii(char c);
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
// 0-based offset of the first match at or after `from`, or npos. Empty needle never matches.
size_t findNoCase(std::string_view haystack, std::string_view needle, size_t from = 0);
bool containsNoCase(std::string_view haystack, std::string_view needle);

// "By the locale's rules": folds ASCII letters but steps over GBK double-byte
// characters whole, so a trail byte in A-Z is never changed or matched alone.
std::string lowerLocale(std::string_view gbkText);
size_t findNoCaseLocale(std::string_view gbkHaystack, std::string_view gbkNeedle, size_t from = 0);
int compareNoCaseLocale(std::string_view a, std::string_view b);  // <0, 0, >0
// True when the byte at `pos` starts a GBK double-byte character.
bool isGbkLead(std::string_view text, size_t pos);
// True for a byte that starts a GBK double-byte character wherever a character may start.
bool isGbkLeadByte(unsigned char c);
// True for a byte that can end a GBK double-byte character (0x40-0xFE but 0x7F).
bool isGbkTrailByte(unsigned char c);
// The length of the character starting at `pos`, a character boundary: 2 for a lead byte
// with a byte after it, else 1.
size_t gbkCharLength(std::string_view text, size_t pos);

// The line-list form: split at CR LF, CR or LF; joined with CR LF after every
// line, the last included. NUL and other bytes are kept.
std::vector<std::string> splitLines(std::string_view text);
std::string joinLines(const std::vector<std::string>& lines);
std::string toLineList(std::string_view text);
// Puts the text into the line-list form, without copying it when it already is in that form.
void makeLineList(std::string& text);

// Blanks and control characters (bytes <= 32) trimmed at both ends.
std::string trim(std::string_view text);
// Whole decimal number with optional sign and surrounding blanks, like a strict integer conversion.
bool parseInt(std::string_view text, long long& out);
// Decimal number, possibly with a fraction.
bool parseDouble(std::string_view text, double& out);

// GBK <-> UTF-8, through GB18030 (a lossless superset of GBK).
std::string gbkToUtf8(std::string_view gbkText);
std::string utf8ToGbk(std::string_view utf8Text);
// A readable UTF-8 literal turned into GBK bytes once: const std::string kX = gbk(u8"...");
std::string gbk(std::u8string_view utf8Literal);
std::string gbk(std::string_view utf8Text);

}  // namespace bytes
