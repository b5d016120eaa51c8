#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Connection.h"
#include "platform/FtpReply.h"
#include "platform/Socket.h"
#include "platform/TickingSocketCalls.h"
#include "platform/Tls.h"

// The FTP protocol client behind the program's FTP session and its transfers: one control
// connection (IPv4 or IPv6, plain or under explicit TLS), replies with their codes, and
// data connections for the commands that move data.
//
// Data connections are active by default: the client listens on the local address of its
// control connection and announces the port with PORT (EPRT on IPv6), and only a
// connection from the server's own address is taken. In passive mode the client asks with
// EPSV (PASV when the server does not know EPSV) and connects to the given port of the
// control connection's server, whatever address a PASV reply names. Once the control
// connection is under TLS and data protection is on (PBSZ 0, PROT P), every data
// connection makes its own handshake, resuming the control connection's TLS session, and
// must show the same certificate.
//
// A failure of the connection (lost, refused, no reply within the time-out, a reply that
// makes no sense) throws kortel::Error and leaves the client closed. Error texts name the
// server and the command word, never a command's argument, so no password reaches them.
namespace kortel::platform {

// The command that announces a listening data port: "PORT h1,h2,h3,h4,p1,p2" for IPv4,
// "EPRT |2|address|port|" for IPv6.
std::string PortCommand(const SocketAddress& listening);

class FtpClient {
public:
    static constexpr std::chrono::milliseconds kReplyTimeout{60'000};

    explicit FtpClient(SocketCalls& calls = SystemSocketCalls());
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // How long a reply, a data connection or the next piece of data may take (a transfer
    // whose data does not move for so long has stalled).
    void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }

    // Called at least every 100 ms while the client connects, waits or moves data (see
    // TickingSocketCalls); the time spent in it does not count against the time-outs.
    void SetTick(std::function<void()> tick) { calls_.SetTick(std::move(tick)); }

    // Passive data connections (EPSV, then PASV) instead of active ones.
    void SetPassive(bool passive) { passive_ = passive; }

    // Opens the control connection to host:port and returns the server's greeting (220 is a
    // welcome). A connection still open is closed first without a word to its server.
    FtpReply Connect(const std::string& host, uint16_t port);

    // Takes over a connected socket whose greeting has been read (tests of the reader).
    void Attach(Socket control, std::string serverName);

    // AUTH TLS and the handshake on the control connection. The certificate must be vouched
    // for by the system's authorities and name the host given to Connect, or have the
    // fingerprint `trustedFingerprint` (the one the user chose to trust for this server;
    // empty when none). Throws UntrustedCertificateError when it has neither, Error when
    // the server refuses TLS or the handshake fails; the connection is closed then.
    void SecureControl(const std::string& trustedFingerprint);

    // PBSZ 0 and PROT P, after SecureControl (and the login): from now on every data
    // connection is encrypted too. Throws Error, closing the connection, when the server
    // refuses either, so that no data travels in the clear.
    void ProtectData();

    // True while the control connection is open and its server has not closed it. A
    // connection found closed by the server (or flooded with bytes nobody asked for) is
    // closed here as well; replies nobody asked for are dropped.
    bool IsOpen();

    // Sends a command line (CR LF is added) and reads its reply. A line holding CR, LF or
    // NUL is not sent: it throws and the connection stays as it was.
    FtpReply Command(std::string_view line);

    // USER, then PASS when the server asks for it. The reply that ended the login: 230 (or
    // 202) when the server accepted it, else the server's refusal, for the user to read.
    FtpReply Login(std::string_view user, std::string_view password);

    // Sends a command line without waiting for its reply.
    void Send(std::string_view line);

    // Reads the next reply within the reply time-out.
    FtpReply ReadReply();

    // Waits at most `wait` for a reply: nothing when none came in that time, when the
    // server closed the connection or when it broke; the connection is closed then.
    std::optional<FtpReply> ReadReplyWithin(std::chrono::milliseconds wait);

    // Runs a command whose answer comes over a data connection (NLST, RETR): opens the data
    // connection, sends the command, passes the data to `sink` piece by piece as it
    // arrives, and returns the server's final reply. When the server refuses the command,
    // that reply is returned and no data flows. When active mode gets no data connection
    // (the port refused, no connection from the server, a 425), it throws with a text that
    // suggests passive mode. Data that stops moving for the reply time-out ends the
    // transfer with an error that says it stalled; data that moves slowly is waited for.
    FtpReply ReceiveData(std::string_view command,
                         const std::function<void(std::string_view)>& sink);

    // Runs a command that sends data (STOR) as ReceiveData does: `source` fills the buffer
    // it is given and returns how many bytes it put there, 0 at the end of the data.
    FtpReply SendData(std::string_view command,
                      const std::function<size_t(char* buffer, size_t size)>& source);

    // Closes the control connection without a word to the server.
    void Close();

    // "host:port" of the server, for messages and for remembering its certificate.
    const std::string& ServerName() const { return serverName_; }

    // How long since the last command line went to the server (or since the connection was
    // made): wall-clock time, the caller's ticks included, as the server's idle limit counts.
    Clock::duration SinceLastCommand() const { return Clock::now() - lastCommand_; }

private:
    // The data connection of one command while it is set up: a listening socket (active)
    // or a connection made to the server already (passive).
    struct DataOffer {
        Socket listener;
        Socket connected;
        std::string serverIp;
    };

    std::string Label() const;
    Deadline ReplyDeadline() { return calls_.Now() + replyTimeout_; }
    void SendLine(std::string_view line);
    FtpReply ReadReplyUntil(Deadline deadline);
    std::optional<FtpReply> TakeReceivedReply();
    void CheckLine(std::string_view line) const;

    void OfferDataConnection(DataOffer& offer);
    uint16_t AskPassivePort(int family);
    Connection TakeDataConnection(DataOffer& offer, bool finalReplyCame);
    FtpReply TransferData(std::string_view command, const std::function<void(Connection&)>& move);
    [[noreturn]] void ActiveModeFailed(const std::string& what);
    [[noreturn]] void Stalled();

    TickingSocketCalls calls_;
    std::unique_ptr<TlsClientContext> tls_; // while the control connection is encrypted
    Connection control_;                    // after tls_, so that it goes first
    FtpReplyReader reader_;
    std::string host_;        // as given to Connect, for the certificate check
    std::string serverName_;  // "host:port"
    std::string verb_;        // the word of the command last sent, for messages
    std::string fingerprint_; // of the control connection's certificate
    std::chrono::milliseconds replyTimeout_ = kReplyTimeout;
    Clock::time_point lastCommand_{};
    bool passive_ = false;
    bool protectData_ = false;
    bool epsvRefused_ = false; // the server does not know EPSV: ask with PASV
};

} // namespace kortel::platform
