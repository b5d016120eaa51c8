// The server and local forms of names on any bytes: unescaping the escaped form gives the
// text back, malformed UTF-8 included; in an escaped text "#" and "!" stand only as
// markers, each followed by its key; a text without table characters stays as it is; and
// unescaping any text, however its markers stand, ends without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/NameForms.h"

namespace {

constexpr std::string_view kLatinKeys = "QWERTYUIOP[]ASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm";

// True when the bytes hold no Cyrillic letter and none of "!", "#", "$", "+": the bytes of
// every other character differ from those of the tables.
bool HasNoTableCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '!' || c == '#' || c == '$' || c == '+')
            return false;
        // Cyrillic letters (U+0400 to U+045F) begin with 0xD0 or 0xD1.
        if ((c == 0xD0 || c == 0xD1) && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kortel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string escaped = EscapeName(text);
    if (UnescapeName(escaped) != text)
        std::abort();
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '#' || escaped[i] == '!') {
            if (i + 1 >= escaped.size() || kLatinKeys.find(escaped[i + 1]) == std::string::npos)
                std::abort();
            ++i;
        }
    }
    if (HasNoTableCharacter(text) && (escaped != text || UnescapeName(text) != text))
        std::abort();
    if (ServerFormOfName(text) != escaped)
        std::abort();

    // The text taken as a server name, markers and all.
    const std::string local = LocalFormOfName(text);
    if (local.size() > text.size())
        std::abort(); // a pair (2 bytes) gives one character of at most 2 bytes
    return 0;
}
