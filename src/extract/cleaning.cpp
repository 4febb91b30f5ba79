// Markup cleaning.
#include "extract/cleaning.h"

std::string delblockstr(const std::string&, const std::string& text, const std::string&, const std::string&,
                        const std::string&, const std::string&) {
    return text;
}
std::string clwebclear(const std::string& text, bool, bool, bool) { return text; }
