#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Socket.h"

// One-shot transfers with libcurl: sending a file to an FTP server and fetching a URL into
// a file. Each call opens and closes its own connection, streams the file through a small
// buffer whatever its size, and reports only success or failure: no text of libcurl (which
// could hold a URL) leaves here, and credentials go to libcurl as options, not in a URL it
// keeps or shows.
namespace kortel::platform {

// Every byte but the unreserved characters of RFC 3986 (Latin letters, digits, "-", ".",
// "_", "~") as "%XX", so that the text stands for itself in any part of a URL.
std::string PercentEncode(std::string_view bytes);

// The host and port part of a URL: an IPv6 address in brackets, a name percent-encoded
// where it holds more than letters, digits, "-", ".", "_" and "~"; ":port" only when the
// server value named the port (else the scheme's own port applies).
std::string UrlAuthority(const HostPort& server);

// Sends a host file to an FTP server, binary, over an active data connection (the server
// connects back to the address of the control connection). `remotePath` is the absolute
// path on the server, as bytes ("/backup/a.zip"): its folder is entered with one CWD and the
// file stored under its last part. True when the server confirmed the whole transfer.
bool FtpUploadFile(const std::string& hostFile, const HostPort& server, std::string_view remotePath,
                   const std::string& user, const std::string& password,
                   const std::function<void()>& tick = {});

// Fetches an "http://", "https://" or "ftp://" URL into a host file, which is created or
// replaced. The data goes to a temporary file beside it that is renamed over it only when
// the whole transfer succeeded, so a failed fetch leaves an existing file as it was. An
// HTTP error status (404) is a failure; redirects are followed to http and https only. A
// login in an ftp URL ("ftp://user:password@host/...", percent-encoded) is taken out of the
// URL and handed over separately; the path of an ftp URL names the file from the server's
// root, and the data connection is active as for uploads.
bool DownloadToFile(const std::string& url, const std::string& hostFile,
                    const std::function<void()>& tick = {});

} // namespace kortel::platform
