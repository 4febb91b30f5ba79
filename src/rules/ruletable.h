// The rule table: site rules as tab-separated UTF-8 text, one rule per line, the form in
// which maintainers write and read rule libraries.
#pragma once

#include "state/rulelibrary.h"

#include <string>
#include <vector>

// The table's columns are the fifteen record fields in record order, then the four flags
// ("0" or "1"). A first line naming the columns, empty lines and lines starting with "#"
// are skipped. In a field "\t", "\n", "\r" and "\\" stand for a tab, a line feed, a
// carriage return and a backslash, and "\xHH" for a byte that is not part of a whole GBK
// character (a field cut inside one, for instance) or for a "#" that would start a line.

// The rules of a table, texts turned into GBK. Throws std::runtime_error naming the line
// when a line has the wrong number of columns or a flag is not 0 or 1.
std::vector<SiteRule> parseRuleTable(const std::string& utf8Table);

// The table of a list of rules: the line naming the columns, then one line per rule,
// each ended by "\n".
std::string ruleTableText(const std::vector<SiteRule>& rules);
