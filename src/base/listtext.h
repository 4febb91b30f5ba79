// The address lists kept in text boxes (link list, retry list): appending a line and
// reading the lines of a list that may change between reads.
#pragma once

#include "base/bound.h"

#include <cstdint>
#include <string>
#include <vector>

// Adds a line at the end of the list: a line break first unless the list is empty or
// already ends with one. Only the new tail reaches the window.
void appendLine(BoundText& list, const std::string& line);

// True for a line that is empty after trimming blanks and control characters.
bool isBlankLine(const std::string& line);

// The lines of a list text, split again only when the text has changed since the last
// read (the user may edit a list while a run pumps events).
class ListLines {
public:
    explicit ListLines(const BoundText& list) : m_list(list) {}
    const std::vector<std::string>& lines();
    int count() { return int(lines().size()); }
    // The line at a 0-based index; empty beyond the end.
    std::string at(int index);

private:
    const BoundText& m_list;
    std::uint64_t m_revision = 0;
    bool m_read = false;
    std::vector<std::string> m_lines;
};
