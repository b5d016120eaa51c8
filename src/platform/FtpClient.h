#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FtpReply.h"
#include "platform/Socket.h"

// The FTP protocol client behind the program's FTP session: one control connection
// (IPv4 or IPv6), replies with their codes, and data connections in active mode only: the
// client listens on the local address of its control connection and announces the port
// with PORT (EPRT on IPv6). Commands and replies are bytes; what they mean is the caller's
// business.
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

    // How long a reply, a data connection or the next piece of data may take.
    void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }

    // Opens the control connection to host:port and returns the server's greeting (220 is a
    // welcome). A connection still open is closed first without a word to its server.
    FtpReply Connect(const std::string& host, uint16_t port);

    // Takes over a connected socket whose greeting has been read (tests of the reader).
    void Attach(Socket control, std::string serverName);

    // True while the control connection is open and its server has not closed it. A
    // connection found closed by the server (or flooded with bytes nobody asked for) is
    // closed here as well; replies nobody asked for are dropped.
    bool IsOpen();

    // Sends a command line (CR LF is added) and reads its reply. A line holding CR, LF or
    // NUL is not sent: it throws and the connection stays as it was.
    FtpReply Command(std::string_view line);

    // USER, then PASS when the server asks for it. True when the server accepted the login.
    bool Login(std::string_view user, std::string_view password);

    // Sends a command line without waiting for its reply.
    void Send(std::string_view line);

    // Reads the next reply within the reply time-out.
    FtpReply ReadReply();

    // Waits at most `wait` for a reply: nothing when none came in that time, when the
    // server closed the connection or when it broke; the connection is closed then.
    std::optional<FtpReply> ReadReplyWithin(std::chrono::milliseconds wait);

    // Runs a command whose answer comes over a data connection (NLST, RETR): announces a
    // listening port, sends the command, passes the data to `sink` piece by piece as it
    // arrives, and returns the server's final reply. When the server refuses the port or
    // the command, that reply is returned and no data flows. Only a connection from the
    // server's own address is taken as the data connection.
    FtpReply ReceiveData(std::string_view command,
                         const std::function<void(std::string_view)>& sink);

    // Closes the control connection without a word to the server.
    void Close();

    // "host:port" of the server, for messages.
    const std::string& ServerName() const { return serverName_; }

private:
    std::string Label() const;
    Deadline ReplyDeadline() const { return Clock::now() + replyTimeout_; }
    void SendLine(std::string_view line);
    FtpReply ReadReplyUntil(Deadline deadline);
    std::optional<FtpReply> TakeReceivedReply();

    SocketCalls& calls_;
    Socket control_;
    FtpReplyReader reader_;
    std::string serverName_;
    std::string verb_; // the word of the command last sent, for messages
    std::chrono::milliseconds replyTimeout_ = kReplyTimeout;
};

} // namespace kortel::platform
