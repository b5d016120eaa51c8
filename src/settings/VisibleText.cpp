/*
 * Walks the text one code point at a time, copying printable characters and spelling out the
 * others byte by byte in hex.
 */
#include "settings/VisibleText.h"

#include "platform/Utf8.h"

namespace kortel {

std::string VisibleText(std::string_view text, bool keepLineBreaks) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = platform::NextCodePoint(text, pos);
        const std::string_view bytes = text.substr(start, pos - start);
        // U+FFFD may also stand in the text itself, encoded as EF BF BD; only when it comes from
        // other bytes did decoding fail.
        const bool malformed = c == 0xFFFD && bytes != "\xEF\xBF\xBD";
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if ((!control && !malformed) || (keepLineBreaks && c == '\n')) {
            out.append(bytes);
            continue;
        }
        for (const char byte : bytes) {
            out += "\\x";
            out += kDigits[static_cast<unsigned char>(byte) >> 4];
            out += kDigits[static_cast<unsigned char>(byte) & 0x0F];
        }
    }
    return out;
}

} // namespace kortel
