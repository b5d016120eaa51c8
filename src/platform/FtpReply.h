#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Replies of an FTP server: a three-digit code and one or more lines of text. A one-line
// reply is "213 1024"; a multi-line reply opens with "211-" and ends with the first line
// that begins with the same code and a blank ("211 End"). Lines end with CR LF (a bare LF
// is taken too).
namespace kortel::platform {

struct FtpReply {
    int code = 0;                   // 100 to 599
    std::vector<std::string> lines; // as received, without their line ends

    bool IsPreliminary() const { return code >= 100 && code < 200; }
    bool IsPositive() const { return code >= 200 && code < 300; }

    // The text after the code on the first line ("1024" of "213 1024").
    std::string FirstLineText() const;

    // The lines joined by blanks, for an error message: control characters are dropped and
    // a line that is not UTF-8 is read as Windows-1251.
    std::string Printable() const;
};

// The port of a "229 Entering Extended Passive Mode (|||6446|)" reply; nothing when the
// reply holds none.
std::optional<uint16_t> ExtendedPassivePort(const FtpReply& reply);

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply (the parentheses may
// be missing); nothing when the reply holds none. The address is left out on purpose: the
// data connection goes to the server of the control connection, never to an address that
// the server names.
std::optional<uint16_t> PassivePort(const FtpReply& reply);

// The size of a "213 5368709120" reply to SIZE: code 213 and a decimal number (blanks
// around it are taken) up to 2^64 - 1. Nothing for any other reply, or a number that does
// not fit in 64 bits (no file has such a size).
std::optional<uint64_t> FileSize(const FtpReply& reply);

// The path of a "257 \"/home/ivan\" is the current directory" reply, its doubled quotes made
// single; nothing when the reply holds no quoted path, or one with a control character.
std::optional<std::string> QuotedPath(const FtpReply& reply);

// Assembles replies from the bytes of the control connection as they arrive. Memory is
// bounded: more than kMaxReplyBytes without a complete reply is an error.
class FtpReplyReader {
public:
    static constexpr size_t kMaxReplyBytes = 64 * 1024;

    enum class State {
        Incomplete, // more bytes are needed
        Complete,   // a reply was taken
        Malformed,  // a first line that is no reply ("HTTP/1.1 400", binary noise)
        TooLong,    // no complete reply within kMaxReplyBytes
    };

    // Appends received bytes.
    void Add(std::string_view bytes);

    // Takes the next complete reply out of the bytes received so far.
    State Take(FtpReply& reply);

    // Drops every byte received so far (an unasked-for reply before a new command).
    void Clear();

    bool Empty() const { return buffer_.empty(); }

private:
    std::string buffer_;             // bytes not yet taken as a reply
    size_t lineStart_ = 0;           // where the next line of the reply begins in buffer_
    size_t searched_ = 0;            // buffer_ holds no line end before this position
    int code_ = 0;                   // the code of the reply begun, 0 before its first line
    bool multiLine_ = false;         // the reply begun waits for its last line
    std::vector<std::string> lines_; // the lines of the reply begun
};

} // namespace kortel::platform
