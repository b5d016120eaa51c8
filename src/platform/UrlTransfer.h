#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/Socket.h"

// Fetching an http or https URL into a file with libcurl (the update check). Each call
// opens and closes its own connection, streams the file through a small buffer whatever
// its size, and reports only success or failure: no text of libcurl (which could hold a
// URL) leaves here. FTP goes through the program's own client (platform/FtpClient.h).
namespace kortel::platform {

// Every byte but the unreserved characters of RFC 3986 (Latin letters, digits, "-", ".",
// "_", "~") as "%XX", so that the text stands for itself in any part of a URL.
std::string PercentEncode(std::string_view bytes);

// The host and port part of a URL: an IPv6 address in brackets, a name percent-encoded
// where it holds more than letters, digits, "-", ".", "_" and "~"; ":port" only when the
// server value named the port (else the scheme's own port applies).
std::string UrlAuthority(const HostPort& server);

// No limit on the size of what a fetch takes.
inline constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

// Fetches an "http://" or "https://" URL into a host file, which is created or replaced
// through a temporary file beside it (platform/ReplacingFile.h), so a failed fetch leaves
// an existing file as it was. An HTTP error status (404) is a failure; so is an answer of
// more than `maxBytes` bytes, refused as soon as the server announces its length or, failing
// that, as soon as it has sent one byte too many, so that nothing larger is ever read. A
// redirect is followed only to the same host and port, or from http to https on the same
// host; any other (another host or port, https to http, another scheme) is a failure. An
// https server's certificate must be vouched for by the system's authorities (SSL_CERT_FILE
// and SSL_CERT_DIR name others, as for the FTP client) and name the host.
bool HttpDownloadToFile(const std::string& url, const std::string& hostFile,
                        std::uint64_t maxBytes = kAnySize);

} // namespace kortel::platform
