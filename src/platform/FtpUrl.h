#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Socket.h"

// An "ftp://" URL taken apart for the FTP client: "ftp://user:password@host:port/path",
// with the user, the password and the path percent-decoded to the bytes the server gets.
// The password leaves the URL here as a value; nothing builds a URL around it again.
namespace kortel::platform {

struct FtpUrl {
    HostPort server;      // port 21 unless the URL names one
    std::string user;     // "anonymous" when the URL names none
    std::string password; // "anonymous@" when the URL names no user
    std::string folder;   // "/" or "/a/b": the path's folder, from the server's root
    std::string name;     // the path's last part: the file

    FtpUrl() = default;
    FtpUrl(const FtpUrl&) = default;
    FtpUrl& operator=(const FtpUrl&) = default;
    ~FtpUrl(); // wipes the password
};

// True when the URL's scheme is "ftp" (in any letter case).
bool IsFtpUrl(std::string_view url);

// Nothing when the text is no ftp URL, names no file, holds a query ("?") or a malformed
// "%" escape, or a decoded part holds CR, LF or NUL (they could never travel in a
// command). A fragment ("#…") is dropped.
std::optional<FtpUrl> ParseFtpUrl(std::string_view url);

} // namespace kortel::platform
