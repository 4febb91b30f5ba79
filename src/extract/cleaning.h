// Markup cleaning: removal of blocks between markers (in a text or a file) and the body cleaner.
#pragma once

#include <string>

// Removes every block from the start marker to its end marker (nesting-aware, ignoring case), optionally
// only blocks that contain / do not contain a text. Works on `text`, or when it is empty on the file
// `fileName` (rewritten whole only when a block was removed). The result is in the line-list form.
std::string delblockstr(const std::string& fileName, const std::string& text, const std::string& startMarker,
                        const std::string& endMarker, const std::string& mustContain, const std::string& mustNotContain);
// As delblockstr on a text, in place: a large page needs no second copy of itself.
void delblockInPlace(std::string& text, const std::string& startMarker, const std::string& endMarker,
                     const std::string& mustContain, const std::string& mustNotContain);
// Removes scripts, frames with attributes and link tags (keeping the link text), each when its flag is on.
std::string clwebclear(std::string text, bool noScript, bool noIframe, bool noLink);
