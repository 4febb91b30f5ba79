// Text and address helpers: the bounded replace-everywhere and the routines that take a page address apart.
#pragma once

#include <string>

// Replaces the pattern everywhere (ignoring case by the locale's rules), at most 5 passes; runs only
// when the pattern occurs in its exact case, and makes one pass when the replacement contains it.
std::string replaceall(const std::string& pattern, const std::string& replacement, const std::string& text);
// As replaceall with the caller's pass limit.
std::string replacealln(const std::string& pattern, const std::string& replacement, const std::string& text, int passLimit);
// The text before its last "." (searched in the whole text); unchanged when it has none.
std::string cutextension(const std::string& text);
// "." + the extension of the address's last part, or empty (a query, a folder or no extension).
std::string getextension(const std::string& address);
// 1-based position of the last byte equal to the first byte of `character`; 0 when none.
int lastcharpos(const std::string& character, const std::string& text);
// The part after the last "/" or "\"; the whole text when it has neither.
std::string getlastpart(const std::string& address);
// The address with its extension and page-number suffix (after the next-page marker) removed.
std::string getpagingbase(const std::string& address, const std::string& marker);
// The page name of the address: the cleaned last part ("vkf"), the mode word, or the name stem.
std::string getpagename(const std::string& address, const std::string& modeWord, const std::string& marker);
