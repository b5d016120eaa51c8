// The values the FTP client takes out of a server's replies, on any text of a reply's
// first line: a passive port (EPSV's "(|||port|)", PASV's "h1,h2,h3,h4,p1,p2") is never 0;
// a quoted path (PWD's "257 \"/home/ivan\"") is exactly what stands between the first
// quote and its closing quote, doubled quotes made single, and holds no control character,
// since it is shown to the user; a file size (SIZE's "213 5368709120") is exactly the
// decimal number that the text holds between blanks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FtpReply.h"

namespace {

using kortel::platform::FtpReply;

// The path as a server quotes it.
std::string Quoted(const std::string& path) {
    std::string out = "\"";
    for (const char c : path) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\n')); // one line, as the reply reader gives it
    // The parsers read the text after the code, whatever the code.
    FtpReply reply;
    reply.code = 257;
    reply.lines = {"257 " + std::string(text)};
    if (const auto port = kortel::platform::ExtendedPassivePort(reply); port && *port == 0)
        std::abort();
    if (const auto port = kortel::platform::PassivePort(reply); port && *port == 0)
        std::abort();
    if (const std::optional<std::string> path = kortel::platform::QuotedPath(reply)) {
        const std::string first = reply.FirstLineText();
        if (first.find(Quoted(*path)) != first.find('"'))
            std::abort();
        for (const char c : *path)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
    }
    reply.code = 213;
    if (const std::optional<uint64_t> size = kortel::platform::FileSize(reply)) {
        const std::string first = reply.FirstLineText();
        const size_t start = first.find_first_not_of(' ');
        std::string digits = first.substr(start, first.find_last_not_of(' ') + 1 - start);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits != std::to_string(*size))
            std::abort();
    }
    return 0;
}
