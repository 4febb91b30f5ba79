// Marker cutting: the rule cutter with tag and content filters, the opening-tag finder and the list-driven title cutter.
#pragma once

#include "extract/extractionscope.h"

#include <string>
#include <vector>

// Cuts the text between the start and end markers (nesting-aware, ignoring case); the first accepted
// piece, or with `all` every accepted piece joined by "<hr>". Empty when nothing was accepted.
std::string getblockstr(const std::string& page, const std::string& start, const std::string& end,
                        const std::string& tagHave, const std::string& tagNotHave,
                        const std::string& contentHave, const std::string& contentNotHave, bool all);
// The opening tag around the 1-based position `pos`, without the closing ">".
std::string gettagstr(const std::string& text, size_t pos);
// Cuts with the first start code and end code of the lists that occur; "no" and a line in the
// collection log when it fails. Reads the "marker ends with >" box of the settings.
std::string clwebstr(ExtractionScope scope, const std::string& page, const std::vector<std::string>& startCodes,
                     const std::vector<std::string>& endCodes, int codeNumber, const std::string& label);
