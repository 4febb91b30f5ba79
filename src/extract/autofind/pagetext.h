// Reading a page's visible text (UTF-8): code points, blanks, sentence punctuation, dates,
// and the labels of by-lines and location lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace autofind {

// The code point at `at`, its byte length in `length`; a broken sequence is one byte of U+FFFD.
char32_t codePoint(std::string_view text, size_t at, size_t& length);
// ASCII blanks, U+00A0, U+3000, zero-width space and byte-order mark.
bool isBlank(char32_t c);
// Punctuation inside and at the end of sentences (，。！？；、 and , ! ? ;); navigation and
// labels carry none.
bool isSentencePunct(char32_t c);
bool isDigit(char c);

// The text without blanks: the form in which texts are compared.
std::string compact(std::string_view text);
// Blank runs folded to one space, none at either end.
std::string folded(std::string_view text);
size_t characterCount(std::string_view text);
size_t punctCount(std::string_view text);
// Whether it holds a Chinese character.
bool holdsHan(std::string_view text);

// A date written with digits (2019-05-18, 2019/5/18, 2019年5月18日) or a clock time (14:07).
bool holdsDateOrTime(std::string_view text);
// A line that starts with the label of a by-line or a location line ("来源：", "当前位置：").
bool isLabelLine(std::string_view text);
// A location line ("首页 > 新闻 > 正文"): the page's place in the site, never its headline.
bool isLocationLine(std::string_view compactText);

}  // namespace autofind
