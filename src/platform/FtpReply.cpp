/*
 * Turns the raw bytes of an FTP control connection into replies and reads values out of them.
 * Received chunks gather in the reader's buffer, and Take cuts complete lines from it until a
 * reply is whole, keeping its place between calls when more bytes are needed. Bytes after that
 * reply stay buffered, so several replies that arrive together come out one per call. The free
 * functions then parse the first line's text of a finished reply and give nothing when it doesn't
 * fit.
 */
#include "platform/FtpReply.h"

#include <algorithm>
#include <charconv>

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace kortel::platform {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The code of a line that begins with three digits (the first 1 to 5), else 0.
int CodeOf(std::string_view line) {
    // 0 can't clash with a real code, which is at least 100, so Take also uses it to mean that no
    // first line has been read.
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !IsDigit(line[1]) || !IsDigit(line[2]))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// True while the bytes of an unfinished first line may still become a reply: up to three
// digits (the first 1 to 5), then a blank, a "-" or the line end.
bool CouldBeReplyStart(std::string_view start) {
    for (size_t i = 0; i < start.size() && i < 4; ++i) {
        const char c = start[i];
        // The CR fits because "226\r" may arrive before its LF; a bare LF needs no case, since
        // Take asks only when the rest of the buffer holds none.
        const bool fits = i == 0  ? c >= '1' && c <= '5'
                          : i < 3 ? IsDigit(c)
                                  : c == ' ' || c == '-' || c == '\r';
        if (!fits)
            return false;
    }
    return true;
}

} // namespace

std::string FtpReply::FirstLineText() const {
    // "213" and "213 " both have no text, and the check keeps substr from starting past the end of
    // a shorter line.
    if (lines.empty() || lines.front().size() <= 4)
        return {};
    return lines.front().substr(4);
}

std::string FtpReply::Printable() const {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty())
            out += ' ';
        // Each line is judged by itself, so one reply may mix both encodings.
        const std::string text = IsValidUtf8(line) ? line : ToUtf8(line, CodePage::Windows1251);
        size_t pos = 0;
        while (pos < text.size()) {
            const char32_t c = NextCodePoint(text, pos);
            // The test needs code points, not bytes: 0x80 to 0x9F are control characters as code
            // points, but as bytes they are ordinary parts of UTF-8 letters.
            if (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0))
                AppendCodePoint(out, c);
        }
    }
    return out;
}

std::optional<uint16_t> ExtendedPassivePort(const FtpReply& reply) {
    // "(<d><d><d><port><d>)", where <d> is one printable character the server chooses.
    const std::string text = reply.FirstLineText();
    const size_t open = text.find('(');
    if (open == std::string::npos || text.size() < open + 6)
        return std::nullopt;
    const char d = text[open + 1];
    // A digit can't be the delimiter, because it couldn't be told from the digits of the port.
    if (d < 0x21 || d > 0x7E || IsDigit(d) || text[open + 2] != d || text[open + 3] != d)
        return std::nullopt;
    unsigned port = 0;
    size_t i = open + 4;
    // Stopping once the value passes 65535 keeps a long run of digits from overflowing; the value
    // is then refused below.
    for (; i < text.size() && IsDigit(text[i]) && port <= 65535; ++i)
        port = port * 10 + static_cast<unsigned>(text[i] - '0');
    if (i == open + 4 || i + 1 >= text.size() || text[i] != d || text[i + 1] != ')' || port == 0 ||
        port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::optional<uint16_t> PassivePort(const FtpReply& reply) {
    // The first run of six numbers 0 to 255 joined by commas.
    const std::string text = reply.FirstLineText();
    for (size_t start = 0; start < text.size(); ++start) {
        // Tries start only at the first digit of a number, so a match never begins in the middle
        // of one.
        if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1])))
            continue;
        unsigned numbers[6] = {};
        size_t i = start;
        int count = 0;
        while (count < 6) {
            const size_t first = i;
            unsigned value = 0;
            for (; i < text.size() && IsDigit(text[i]) && i - first < 3; ++i)
                value = value * 10 + static_cast<unsigned>(text[i] - '0');
            // A fourth digit or a value above 255 ends this try, and the outer loop goes on from
            // the next number.
            if (i == first || value > 255 || (i < text.size() && IsDigit(text[i])))
                break;
            numbers[count++] = value;
            if (count < 6) {
                if (i >= text.size() || text[i] != ',')
                    break;
                ++i;
            }
        }
        if (count == 6) {
            // The port comes high byte first: a reply ending in 19,137 gives 19 * 256 + 137 =
            // 5001.
            const unsigned port = numbers[4] * 256 + numbers[5];
            if (port == 0)
                return std::nullopt;
            return static_cast<uint16_t>(port);
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> FileSize(const FtpReply& reply) {
    if (reply.code != 213)
        return std::nullopt;
    const std::string text = reply.FirstLineText();
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    const size_t last = text.find_last_not_of(' ');
    uint64_t size = 0;
    // from_chars skips no blanks, hence the trimming, and takes no sign for an unsigned type.
    // Requiring it to stop at the last non-blank refuses "1024 bytes".
    const auto [end, error] = std::from_chars(text.data() + first, text.data() + last + 1, size);
    if (error != std::errc() || end != text.data() + last + 1)
        return std::nullopt;
    return size;
}

std::optional<std::string> QuotedPath(const FtpReply& reply) {
    const std::string text = reply.FirstLineText();
    const size_t open = text.find('"');
    if (open == std::string::npos)
        return std::nullopt;
    std::string path;
    for (size_t i = open + 1; i < text.size(); ++i) {
        // The path is shown to the user: a control character could rewrite a terminal.
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F)
            return std::nullopt;
        if (text[i] != '"') {
            path += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            // A doubled quote stands for one quote within the path, and skipping its second half
            // keeps that from ending the path: "a""b" gives a"b.
            path += '"';
            ++i;
        } else {
            return path;
        }
    }
    // The closing quote never came, so the partial path is dropped.
    return std::nullopt;
}

void FtpReplyReader::Add(std::string_view bytes) {
    buffer_.append(bytes);
}

void FtpReplyReader::Clear() {
    *this = FtpReplyReader();
}

// After Malformed or TooLong the reader is left in mid-reply, so call Clear before using it again;
// FtpClient does so through Close.
FtpReplyReader::State FtpReplyReader::Take(FtpReply& reply) {
    for (;;) {
        // Resuming at searched_ avoids scanning a long unfinished line again with each chunk.
        const size_t end = buffer_.find('\n', std::max(lineStart_, searched_));
        if (end == std::string::npos) {
            searched_ = buffer_.size();
            // A first line is judged by its first bytes, so that noise is refused without
            // waiting for a line end that may never come.
            if (code_ == 0 && !CouldBeReplyStart(std::string_view(buffer_).substr(lineStart_)))
                return State::Malformed;
            // Lines already read stay in buffer_ until the reply completes, so the limit covers
            // the whole reply and not just its last line.
            return buffer_.size() > kMaxReplyBytes ? State::TooLong : State::Incomplete;
        }
        std::string_view line(buffer_.data() + lineStart_, end - lineStart_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lineStart_ = end + 1;
        if (code_ == 0) {
            code_ = CodeOf(line);
            if (code_ == 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
                return State::Malformed;
            multiLine_ = line.size() > 3 && line[3] == '-';
        } else if (CodeOf(line) == code_ && (line.size() == 3 || line[3] == ' ')) {
            multiLine_ = false;
        }
        // Copies the line, since the view points into buffer_ and the erase below would invalidate
        // it.
        lines_.emplace_back(line);
        if (lineStart_ > kMaxReplyBytes)
            return State::TooLong;
        if (!multiLine_) {
            reply.code = code_;
            reply.lines = std::move(lines_);
            // Drops only this reply's bytes; the start of the next one moves to the front, which
            // is why both positions return to 0.
            buffer_.erase(0, lineStart_);
            lines_.clear();
            lineStart_ = searched_ = 0;
            code_ = 0;
            return State::Complete;
        }
    }
}

} // namespace kortel::platform
