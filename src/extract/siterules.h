// The smart rule (the site's row of the rule library, with fallbacks) and the manual rule.
#pragma once

#include "extract/extractionscope.h"

#include <string>

// What a rule is asked to cut.
inline constexpr int kCutBody = 3;
inline constexpr int kCutTitle = 4;

// How the page's own bytes are encoded; decides the form of the program's literals
// that are searched in the page.
enum class PageCharset { Gbk, Utf8 };

// Cuts the body (kind 3, all pieces, cleaned, links repaired) or the title (kind 4,
// first piece) by the library row of the page's site, then the fallback rows and the
// built-in guesses. Keeps the matched row in the library; a body call with a matched
// row sets the next-page marker Edit16 to that row's marker. Empty when nothing cut.
std::string clwebzn(ExtractionScope scope, const std::string& page, const std::string& address, int kind,
                    PageCharset charset = PageCharset::Gbk);

// Cuts the body or the title with the manual rule of the rule page (Edit33..Edit40).
std::string clwebman(ExtractionScope scope, const std::string& page, int kind, PageCharset charset = PageCharset::Gbk);

// A GBK text of the program, a setting or a rule as it appears in a page of the given
// charset: unchanged on GBK pages and when it is plain ASCII, else in UTF-8.
std::string inPageCharset(const std::string& gbkText, PageCharset charset);

