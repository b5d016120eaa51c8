#pragma once

#include <string>
#include <string_view>

// Text helpers with which the program takes its values apart. Texts are UTF-8; a
// "character" is one Unicode code point, positions and numbers count from 1, and a blank
// is the character with code 32 only.
namespace kortel {

// The text without leading and trailing characters of codes 0 to 32.
std::string TrimText(std::string_view text);

// The trimmed text from the first character of word n to its end ("" when there is no
// word n). Words are runs of characters other than the blank.
std::string TailFromWord(int n, std::string_view text);

// Word n of the trimmed text ("" when there is none).
std::string WordAt(int n, std::string_view text);

// Item n of the text split at the separator; empty items count.
std::string ItemAt(int n, std::string_view text, char separator);

// 0 for the empty text, else one more than the number of separators.
int ItemCount(std::string_view text, char separator);

std::string BarItemAt(int n, std::string_view text);
int BarItemCount(std::string_view text);

// Latin a-z and Cyrillic а-я upper-cased; everything else (ё included) unchanged.
char32_t UpCaseChar(char32_t c);

// UpCaseChar applied to every character of a UTF-8 text.
std::string UpperText(std::string_view text);

// The path without any trailing backslash.
std::string StripTrailingBackslashes(std::string_view path);

// The path with exactly one trailing backslash; "" stays "".
std::string WithTrailingBackslash(std::string_view path);

// The file's name without folder and extension.
std::string FileTitle(std::string_view path);

} // namespace kortel
