// Text from clients made safe for the server's logs: no control byte reaches a terminal raw.
#pragma once

#include <string>

// A backslash doubled, tab, CR and LF as \t \r \n, every other control byte (below 0x20,
// and 0x7F) as \xHH. Other bytes stay as they are: values are GBK text.
std::string escapeLogText(const std::string& text);
