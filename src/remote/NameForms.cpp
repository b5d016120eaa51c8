#include "remote/NameForms.h"

#include "platform/Utf8.h"

namespace kortel {

namespace {

// The three tables, position by position: a character of either Cyrillic table pairs with
// the Latin key at its own position.
constexpr std::u32string_view kLatinKeys =
    U"QWERTYUIOP[]ASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm";
constexpr std::u32string_view kUpperCyrillic = U"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЯЧСМИТЬБЮ";
constexpr std::u32string_view kLowerCyrillic = U"йцукенгшщзхъфывапролджэячсмитьбю!Ёё#$+";

static_assert(kLatinKeys.size() == 54);
static_assert(kUpperCyrillic.size() == 31);
static_assert(kLowerCyrillic.size() == 38);

} // namespace

std::string EscapeName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = platform::NextCodePoint(text, pos);
        if (const size_t k = kUpperCyrillic.find(c); k != std::u32string_view::npos) {
            out += '#';
            platform::AppendCodePoint(out, kLatinKeys[k]);
        } else if (const size_t k = kLowerCyrillic.find(c); k != std::u32string_view::npos) {
            out += '!';
            platform::AppendCodePoint(out, kLatinKeys[k]);
        } else {
            out.append(text.substr(start, pos - start)); // malformed bytes stay as they are
        }
    }
    return out;
}

std::string UnescapeName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const char marker = text[pos];
        if ((marker == '!' || marker == '#') && pos + 1 < text.size()) {
            const std::u32string_view table = marker == '!' ? kLowerCyrillic : kUpperCyrillic;
            const size_t k = kLatinKeys.find(static_cast<unsigned char>(text[pos + 1]));
            if (k < table.size()) {
                platform::AppendCodePoint(out, table[k]);
                pos += 2;
                continue;
            }
        }
        const size_t start = pos;
        platform::NextCodePoint(text, pos);
        out.append(text.substr(start, pos - start));
    }
    return out;
}

std::string ServerFormOfName(std::string_view localName) {
    return EscapeName(localName);
}

std::string LocalFormOfName(std::string_view serverName) {
    return UnescapeName(serverName);
}

} // namespace kortel
