#include "platform/CodePage.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <unordered_map>

#include "platform/Error.h"
#include "platform/Utf8.h"

namespace kortel::platform {

namespace {

// The 256 characters of a single-byte code page and the way back, built once with iconv.
// A table keeps every later conversion free of iconv's state and its error paths.
struct CodePageTable {
    std::array<char32_t, 256> toUnicode{};
    std::unordered_map<char32_t, unsigned char> fromUnicode;
};

CodePageTable BuildTable(const char* iconvName) {
    iconv_t cd = iconv_open("UTF-32LE", iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw Error(
            SystemErrorText(std::string("Кодовая страница ") + iconvName + " недоступна", errno));
    CodePageTable table;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* inPtr = &in;
        size_t inLeft = 1;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A byte that the code page leaves unassigned (0x98 of Windows-1251) stands for the
        // C1 control of the same number, so that every file reads and writes back byte for
        // byte.
        char32_t c = static_cast<char32_t>(b);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
            sizeof out - outLeft == 4)
            c = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        table.toUnicode[b] = c;
        table.fromUnicode.emplace(c, static_cast<unsigned char>(b));
    }
    iconv_close(cd);
    return table;
}

const CodePageTable& Table(CodePage page) {
    static const CodePageTable windows1251 = BuildTable("CP1251");
    static const CodePageTable dos866 = BuildTable("CP866");
    return page == CodePage::Windows1251 ? windows1251 : dos866;
}

} // namespace

std::optional<std::string> FromUtf8(std::string_view utf8, CodePage page) {
    const CodePageTable& table = Table(page);
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[pos]);
        if (b < 0x80) { // both code pages keep ASCII as it is
            out += static_cast<char>(b);
            ++pos;
            continue;
        }
        // A malformed sequence decodes as U+FFFD, which neither code page holds.
        const auto found = table.fromUnicode.find(NextCodePoint(utf8, pos));
        if (found == table.fromUnicode.end())
            return std::nullopt;
        out += static_cast<char>(found->second);
    }
    return out;
}

std::string ToUtf8(std::string_view bytes, CodePage page) {
    const CodePageTable& table = Table(page);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        const unsigned char b = static_cast<unsigned char>(byte);
        if (b < 0x80)
            out += static_cast<char>(b);
        else
            AppendCodePoint(out, table.toUnicode[b]);
    }
    return out;
}

} // namespace kortel::platform
