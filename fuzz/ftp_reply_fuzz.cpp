// The FTP reply reader on any bytes from a server: every reply it takes has a code from 100
// to 599 and lines without line ends, its first line opens with the code and a multi-line
// reply's last line closes with it; the printable text holds no control character; and
// the replies are the same whether the bytes come at once or in pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FtpReply.h"
#include "platform/Utf8.h"

namespace {

using kortel::platform::FtpReply;
using kortel::platform::FtpReplyReader;

void Check(const FtpReply& reply) {
    if (reply.code < 100 || reply.code > 599 || reply.lines.empty())
        std::abort();
    const std::string code = std::to_string(reply.code);
    for (const std::string& line : reply.lines) {
        if (line.find('\n') != std::string::npos)
            std::abort();
    }
    if (reply.lines.front().compare(0, 3, code) != 0)
        std::abort();
    if (reply.lines.size() > 1) {
        const std::string& last = reply.lines.back();
        if (last.compare(0, 3, code) != 0 || (last.size() > 3 && last[3] != ' '))
            std::abort();
    }
    const std::string text = reply.Printable();
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = kortel::platform::NextCodePoint(text, pos);
        if (c < 0x20 || (c == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD"))
            std::abort();
    }
}

// The codes of the replies taken, then the state that ended the walk.
std::vector<int> Walk(std::string_view bytes, size_t piece) {
    FtpReplyReader reader;
    std::vector<int> codes;
    for (size_t at = 0;;) {
        FtpReply reply;
        const FtpReplyReader::State state = reader.Take(reply);
        if (state == FtpReplyReader::State::Complete) {
            Check(reply);
            codes.push_back(reply.code);
            continue;
        }
        if (state != FtpReplyReader::State::Incomplete || at >= bytes.size()) {
            codes.push_back(-static_cast<int>(state));
            return codes;
        }
        reader.Add(bytes.substr(at, piece));
        at += piece;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (Walk(bytes, bytes.size() + 1) != Walk(bytes, piece))
        std::abort();
    return 0;
}
