#pragma once

#include <optional>
#include <string>
#include <string_view>

// Single-byte code pages of the original platform: Windows-1251 for settings files on
// disk, code page 866 for zip entry names. In memory every text is UTF-8.
namespace kortel::platform {

enum class CodePage { Windows1251, Dos866 };

// The bytes of a UTF-8 text in the code page; nothing when a character has no form there.
std::optional<std::string> FromUtf8(std::string_view utf8, CodePage page);

// The UTF-8 text of code-page bytes. Every byte has a form: one the code page leaves
// unassigned (0x98 of Windows-1251) gives the C1 control of the same number (U+0098), so
// that FromUtf8 gives the same bytes back.
std::string ToUtf8(std::string_view bytes, CodePage page);

} // namespace kortel::platform
