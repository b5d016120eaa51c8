#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/Records.h"

// The one-shot transfers of files to and from the server, beside the FTP session: each
// opens and closes a connection of its own and reports only success or failure. Local
// paths are logical paths (platform/Paths.h). Server settings come from the ProgramSettings
// the caller passes, as for the session.
namespace kortel {

// Called again and again while a transfer runs (connecting, waiting for replies, moving
// data), so that the caller can let pending window messages run. It may run the event
// loop for as long as it likes: the transfer's time-outs do not count that time.
using TransferTick = std::function<void()>;

// Sends the local file into RemoteFolder under the remote name ("/" + name when
// RemoteFolder is "/"), in binary over an active data connection. True when the server
// confirmed the transfer.
bool UploadFile(const ProgramSettings& settings, std::string_view localPath,
                std::string_view remoteName, const TransferTick& tick = {});

// Fetches an http, https or ftp URL into the local file, which is created or replaced.
// The data goes to a temporary file beside it first, so a failed fetch (a 404, a lost
// connection) leaves an existing file untouched. Any failure gives false.
bool DownloadUrl(std::string_view url, std::string_view localPath);

// Fetches the remote name in RemoteFolder into the local file through DownloadUrl with the
// URL that FtpFileUrl builds.
bool DownloadFile(const ProgramSettings& settings, std::string_view remoteName,
                  std::string_view localPath, const TransferTick& tick = {});

// "ftp://" login ":" password "@" server, the folder part (RemoteFolder, or nothing when
// it is "/"), "/" and the remote name, each part percent-encoded (RFC 3986) from its
// Windows-1251 bytes so that the URL names exactly the configured server, user, password,
// folder and file. Nothing when the server value is malformed or a part has no
// Windows-1251 form. The URL holds the password: it is for DownloadUrl only, never to be
// shown or stored.
std::optional<std::string> FtpFileUrl(const ProgramSettings& settings, std::string_view remoteName);

} // namespace kortel
