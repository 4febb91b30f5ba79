// The bounded replace-everywhere that ignores case by the locale's rules.
#pragma once

#include <string>

// Replaces the pattern everywhere (ignoring case by the locale's rules), at most 5 passes; runs only
// when the pattern occurs in its exact case, and makes one pass when the replacement contains it.
std::string replaceall(const std::string& pattern, const std::string& replacement, const std::string& text);
// As replaceall with the caller's pass limit.
std::string replacealln(const std::string& pattern, const std::string& replacement, const std::string& text, int passLimit);
