#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FtpClient.h"
#include "platform/ReplacingFile.h"
#include "remote/FtpSession.h"
#include "settings/Records.h"

// The one-shot transfers of files to and from the server, beside the FTP session: each
// opens and closes a connection of its own (our FTP client, with the FTP options of the
// settings store: passive mode, TLS) and reports success or failure, and on request why it
// failed. Local paths are logical paths (platform/Paths.h). Server settings come from the
// ProgramSettings the caller passes, as for the session; names and folders travel in
// Windows-1251.
namespace kortel {

// Called again and again while a transfer runs (connecting, waiting for replies, moving
// data), at least every 100 ms, so that the caller can let pending window messages run. It
// may run the event loop for as long as it likes: the transfer's time-outs do not count
// that time.
using TransferTick = std::function<void()>;

// Called as a transfer moves data: so many more bytes of the file have gone to the server,
// or come from it.
using TransferBytes = std::function<void(std::uint64_t bytes)>;

// `failure`, where the caller gives one, receives why a transfer failed, for a message: the
// server's reply to the login, the folder or the transfer ("FTP-сервер 10.0.0.5:21 не
// принял файл a.zip: 553 Could not create file."), a lost connection, a local file that
// cannot be read or written. Never a password. It is left as it was on success.
//
// `replyTimeout` bounds every wait on the server: a reply, the data connection, and the
// next piece of data, so that a transfer whose data stops moving ends with an error.

// Sends the local file into RemoteFolder under the remote name (CWD to the folder, STOR
// of the name), in binary, streaming it whatever its size. True when the server confirmed
// the whole transfer.
bool UploadFile(const ProgramSettings& settings, std::string_view localPath,
                std::string_view remoteName, const TransferTick& tick = {},
                std::string* failure = nullptr,
                std::chrono::milliseconds replyTimeout = platform::FtpClient::kReplyTimeout);

// Fetches the remote name in RemoteFolder (CWD to the folder, RETR of the name) into the
// local file, which is created or replaced. The data goes to a temporary file beside it
// first, renamed over it only when the server confirmed the whole transfer, so a failed
// fetch leaves an existing file untouched.
bool DownloadFile(const ProgramSettings& settings, std::string_view remoteName,
                  std::string_view localPath, const TransferTick& tick = {},
                  std::string* failure = nullptr,
                  std::chrono::milliseconds replyTimeout = platform::FtpClient::kReplyTimeout);

// The same transfers through the FTP session (remote/FtpSession.h), for a command that moves
// several files: in the folder the session is in, on its login and its control connection,
// with its tick and its client's reply time-out, so that one login serves the whole run and
// a server that allows one connection per address serves it too. Each gives false and
// notes why in `failure` when the server refuses the file (its reply) or the connection
// fails (the session is then closed: FtpReconnect opens it again).

// STOR of the local file under the remote name.
bool FtpUploadFile(FtpSession& session, std::string_view localPath, std::string_view remoteName,
                   std::string* failure = nullptr, const TransferBytes& moved = {});

// RETR of the remote name into the local file, through a temporary file as DownloadFile
// does. With a batch, the file is renamed into place before it is on the disk: the caller
// relies on it only after the batch's Flush.
bool FtpDownloadFile(FtpSession& session, std::string_view remoteName, std::string_view localPath,
                     std::string* failure = nullptr, platform::DiskSyncBatch* batch = nullptr,
                     const TransferBytes& moved = {});

// RETR of a small file into memory: nothing when it is refused, the connection fails, or it
// holds more than `maxBytes` (the transfer is then abandoned and the session closed).
std::optional<std::string> FtpFetchSmallFile(FtpSession& session, std::string_view remoteName,
                                             std::size_t maxBytes, std::string* failure = nullptr);

// Fetches an http, https or ftp URL into the local file, as DownloadFile keeps it. An ftp
// URL ("ftp://user:password@host:port/folder/name", percent-encoded) is fetched by our FTP
// client from the server's root folder, with the FTP options of the settings store. Any
// failure gives false.
bool DownloadUrl(std::string_view url, std::string_view localPath);

} // namespace kortel
