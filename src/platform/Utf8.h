#pragma once

#include <string>
#include <string_view>

// UTF-8 code points, for the rules that count characters rather than bytes.
namespace kortel::platform {

// Decodes the code point at text[pos] and advances pos. A malformed sequence (a stray
// byte, a cut sequence, an overlong form, a surrogate, a value past U+10FFFF) is taken as
// U+FFFD and only its first byte is skipped, so a walk always ends.
char32_t NextCodePoint(std::string_view text, size_t& pos);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void AppendCodePoint(std::string& out, char32_t c);

// The text as code points and back.
std::u32string ToCodePoints(std::string_view text);
std::string FromCodePoints(std::u32string_view text);

// Lower-cases Latin and Cyrillic letters (Ё and the other U+0400 letters included), for
// comparing file names without regard to case the way the original file system did. A
// byte that is no part of well-formed UTF-8 is kept as it is.
char32_t FoldCase(char32_t c);
std::string FoldCase(std::string_view text);

} // namespace kortel::platform
