/*
 * Converts between UTF-8 bytes and code points, checks UTF-8 and folds case for Latin and Cyrillic
 * letters. Decoding goes through NextCodePoint, which moves the caller's position forward, and
 * encoding through AppendCodePoint. Malformed input never throws: it yields U+FFFD and a step of
 * one byte, and callers that must tell this from a real U+FFFD look at the size of the step.
 */
#include "platform/Utf8.h"

namespace kortel::platform {

// Needs pos < text.size(), as the lead byte is read unchecked. Every path moves pos by at least
// one, so the callers' loops end.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // The last continuation byte would be at pos + extra: a lone D0 at the end of the text gives 0
    // + 1 >= 1 and is refused before any read past the end.
    if (pos + extra >= text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    // The smallest value that needs this many bytes. C1 81 decodes to 0x41, below 0x80, so this
    // overlong "A" is refused.
    const char32_t shortest = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (c < shortest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += extra + 1;
    return c;
}

bool IsValidUtf8(std::string_view bytes) {
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t start = pos;
        // A malformed sequence decodes as U+FFFD one byte long; the real U+FFFD takes three.
        if (NextCodePoint(bytes, pos) == 0xFFFD && pos - start == 1)
            return false;
    }
    return true;
}

// U+0416 takes the two-byte branch: 0xC0 | 0x10 gives D0, 0x80 | 0x16 gives 96.
void AppendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The byte count is an upper bound for the reserve, since each code point uses up at least one
// byte.
std::u32string ToCodePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();)
        out += NextCodePoint(text, pos);
    return out;
}

std::string FromCodePoints(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        AppendCodePoint(out, c);
    return out;
}

char32_t FoldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return c + 32;
    if (c >= 0x0410 && c <= 0x042F) // А..Я
        return c + 0x20;
    // These lie 0x50 below their small letters, not 0x20: U+0401 becomes U+0451.
    if (c >= 0x0400 && c <= 0x040F) // Ѐ..Џ, Ё among them
        return c + 0x50;
    return c;
}

// The result has as many bytes as the input, because each folded letter encodes to the same length
// as its capital.
std::string FoldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++pos;
            continue;
        }
        // A malformed byte stays as it is: taken as U+FFFD, two different names in an old
        // single-byte code page would fold to the same text and name the same file.
        const size_t start = pos;
        const char32_t c = NextCodePoint(text, pos);
        if (c == 0xFFFD && pos - start == 1)
            out += text[start];
        else
            AppendCodePoint(out, FoldCase(c));
    }
    return out;
}

} // namespace kortel::platform
