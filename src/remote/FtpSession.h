#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FtpClient.h"
#include "settings/Records.h"

// The program's FTP session and the operations on the server folder. The server settings
// are read afresh by each operation from the ProgramSettings the caller passes (the record
// the settings window shows at that moment, saved or not). `server` may carry a port
// ("host:2121", "[::1]:2121"); without one the port is 21.
//
// Calling order: FtpConnect; FtpChangeDir to RemoteFolder (Save falls back to
// FtpCreateDir); any number of FtpListFiles, FtpDeleteFile and transfers through the session
// (FtpUploadFile, FtpDownloadFile: remote/Transfers.h); FtpDisconnect. While one-shot
// transfers on connections of their own work beside the session, FtpKeepAlive keeps it
// from idling out; should the server have closed it anyway, FtpReconnect opens it again.
//
// The operations are silent: they report to their caller and show nothing. Connecting,
// changing, creating and deleting turn every failure into false. FtpListFiles,
// FtpDisconnect and the closing of a still-open session in FtpConnect throw kortel::Error
// when the connection is lost, with a text for the user's error box (never a password).
//
// Names and paths travel to the server in Windows-1251, as every text of the program; a
// name with no form in that code page is not sent (the operation fails).
namespace kortel {

// A server certificate that FtpConnect did not accept: what the question "trust this
// certificate?" needs. After a yes, TrustFtpCertificate(server, fingerprint)
// (remote/FtpOptions.h) and FtpConnect again.
struct UntrustedCertificate {
    std::string server;      // "host:port"
    std::string fingerprint; // SHA-256, "AB:CD:…"
    std::string reason;      // why it is not trusted, for the question
};

// How often FtpKeepAlive lets the server hear from a session that is otherwise silent: well
// inside the idle limits servers set (vsftpd and IIS drop a control connection after 300 s
// and 120 s by default).
inline constexpr std::chrono::milliseconds kKeepAliveInterval{30'000};

// The one FTP client of the program: made at start, disconnected between operations.
// Data connections are active (PORT, or EPRT on IPv6) unless the passive option is on, the
// type binary, replies wait 60 s.
class FtpSession {
public:
    FtpSession() = default;
    // A session whose socket calls go through `calls` (tests of lost connections).
    explicit FtpSession(platform::SocketCalls& calls) : client_(calls) {}

    // True while connected and the server has not closed the connection.
    bool IsConnected() { return client_.IsOpen(); }

    // Called at least every 100 ms while an operation waits on the server or moves data.
    void SetTick(std::function<void()> tick) { client_.SetTick(std::move(tick)); }

    // How long the session may stay silent before FtpKeepAlive sends NOOP (kKeepAliveInterval
    // unless a test sets a shorter one).
    std::chrono::milliseconds KeepAliveInterval() const { return keepAliveInterval_; }
    void SetKeepAliveInterval(std::chrono::milliseconds interval) { keepAliveInterval_ = interval; }

    // Why the last silent operation that failed (connecting, changing or creating a folder,
    // deleting, renaming, keeping the session alive) failed, for a caller that shows more
    // than its own message: the error, or the server's own answer (for a refused login,
    // with a hint where it asks for encryption); for a folder, also the folder the server
    // logs in to when that is not "/", so the user sees the full path to type. Empty after
    // success.
    const std::string& LastFailure() const { return lastFailure_; }

    // The certificate that made the last FtpConnect fail; nothing otherwise.
    const std::optional<UntrustedCertificate>& CertificateToTrust() const { return certificate_; }

    // The folder the server logs in to (its answer to PWD after the login); empty when
    // unknown.
    const std::string& LoginFolder() const { return loginFolder_; }

    platform::FtpClient& Client() { return client_; }

private:
    friend class SessionRecord; // the operations' record of failures (FtpSession.cpp)

    platform::FtpClient client_;
    std::string lastFailure_;
    std::optional<UntrustedCertificate> certificate_;
    std::string loginFolder_;
    std::chrono::milliseconds keepAliveInterval_ = kKeepAliveInterval;
    bool keepingAlive_ = false; // a NOOP is under way: the ticks of its wait send no other
};

// Closes a session still open from an operation that stopped early (ABOR, then QUIT; a
// connection lost meanwhile throws), then connects to `server` and logs in with `login`
// and `paswd`, as the FTP options of the settings store say (passive mode, TLS: see
// LogIn in remote/FtpLogin.h). False, with the session disconnected, when the server is
// unknown or unreachable, does not answer in time, refuses the login, or shows a
// certificate the user has not trusted (then CertificateToTrust() tells which).
bool FtpConnect(FtpSession& session, const ProgramSettings& settings);

// CWD to the path: true on reply 200 or 250.
bool FtpChangeDir(FtpSession& session, std::string_view path);

// CWD to the parent, MKD the path (257), CWD to the path: true when all three succeeded.
// MKD gets the whole path, so only its last level is created.
bool FtpCreateDir(FtpSession& session, std::string_view parent, std::string_view path);

// DELE of the name in the current folder: true on reply 250.
bool FtpDeleteFile(FtpSession& session, std::string_view name);

// RNFR of the name in the current folder (350), then RNTO of the new name (250, or 200 as
// some servers answer): true when the server renamed it. Whether a file already named `to`
// is replaced is the server's choice; some refuse.
bool FtpRenameFile(FtpSession& session, std::string_view from, std::string_view to);

// Which listed names matter to the caller (a set's members): the name as the list would
// hold it. An empty filter takes every name.
using FtpNameFilter = std::function<bool(std::string_view name)>;

// Fills the list with the names of the plain files in the current folder, in the order the
// server gives them: NLST in ASCII type (binary again afterwards), then SIZE for each
// name, and the names answered with 213 and a size (FileSize of platform/FtpReply.h) are
// the files (zero-length ones too;
// folders, vanished names and names whose size the server refuses are left out). Names
// that `wanted` refuses are neither asked for their size nor listed. Throws kortel::Error
// when there is no connection, the connection is lost, or the server refuses the listing.
void FtpListFiles(FtpSession& session, std::vector<std::string>& list,
                  const FtpNameFilter& wanted = {});

// A plain file of the server folder and its size as the server gave it (files of 4 GiB
// and more included).
struct FtpFile {
    std::string name;
    uint64_t size = 0;
};

// As FtpListFiles, with each file's size.
std::vector<FtpFile> FtpListFilesWithSizes(FtpSession& session, const FtpNameFilter& wanted = {});

// The time the server gives for a file of the current folder (MDTM): its 14 digits
// "YYYYMMDDHHMMSS", which compare as the times do; nothing when the server does not say
// (refused, no MDTM, an answer of another form, no connection).
std::optional<std::string> FtpModifiedTime(FtpSession& session, std::string_view name);

// Sends NOOP and reads its reply when the session has sent nothing for its keep-alive
// interval, so that a server with an idle limit keeps the session while one-shot transfers
// move the data on connections of their own. Meant to be called often (from the transfers'
// tick): it does nothing while the interval runs, when not connected, and when called from
// a wait of the session itself. Never throws: a session that fails here (lost, or closed by
// the server with 421) is closed and the failure noted (LastFailure), for FtpReconnect.
void FtpKeepAlive(FtpSession& session);

// True when the session is still connected (it is left as it is, in its folder). Otherwise,
// for a session the server has closed meanwhile (an idle limit, a lost connection),
// FtpConnect and FtpChangeDir to `folder` again: true when both succeeded; false, with the
// failure noted as they note it, when either failed.
bool FtpReconnect(FtpSession& session, const ProgramSettings& settings, std::string_view folder);

// QUIT (its reply is read if it comes at once), then closes the connection in every case.
// Does nothing when not connected. Throws kortel::Error when QUIT cannot be sent.
void FtpDisconnect(FtpSession& session);

// The server folder: "/" followed by `serverdir` without its trailing backslashes, or "/"
// alone when `serverdir` is empty. Nothing else of `serverdir` changes.
std::string RemoteFolder(const ProgramSettings& settings);

// How long FtpDisconnect waits for the reply to QUIT.
inline constexpr std::chrono::milliseconds kQuitReplyWait{2000};

} // namespace kortel
