// The address lists kept in text boxes.
#include "base/listtext.h"

#include "base/bytes.h"

void appendLine(BoundText& list, const std::string& line) {
    const std::string& text = list.get();
    // An empty list or one ending in CR or LF takes the line as it is; otherwise CR LF goes first:
    // "a" plus "b" gives "a\r\nb".
    if (text.empty() || text.back() == '\n' || text.back() == '\r') list.append(line);
    else list.append("\r\n" + line);
}

bool isBlankLine(const std::string& line) { return bytes::trim(line).empty(); }

const std::vector<std::string>& ListLines::lines() {
    // m_read forces a split on the first call, even when the list's revision equals the initial 0.
    if (!m_read || m_revision != m_list.revision()) {
        m_lines = bytes::splitLines(m_list.get());
        m_revision = m_list.revision();
        m_read = true;
    }
    return m_lines;
}

std::string ListLines::at(int index) {
    const auto& all = lines();
    return index >= 0 && index < int(all.size()) ? all[size_t(index)] : std::string();
}
