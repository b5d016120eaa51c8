#pragma once

#include <string>
#include <string_view>

namespace kortel {

// A text as a terminal or an error text may show it, whatever names from archives, servers
// and files it holds: every control character (C0, DEL and C1, U+0080 to U+009F) and every
// byte that is no part of well-formed UTF-8 is written as "\xNN", one per byte, so that an
// escape sequence cannot act on a terminal, a NUL cannot cut the text short and a stray
// byte shows where it is. With `keepLineBreaks`, "\n" stays a line break (the program's own
// messages have several lines).
std::string VisibleText(std::string_view text, bool keepLineBreaks = false);

} // namespace kortel
