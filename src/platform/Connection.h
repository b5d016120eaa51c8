#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Socket.h"
#include "platform/Tls.h"

// A TCP connection of the FTP client, plain or with TLS on top: the control connection and
// each data connection. Reading and writing are the same calls either way; every failure
// throws kortel::Error with the caller's label, as the socket functions do.
namespace kortel::platform {

class Connection {
public:
    Connection() = default;
    Connection(SocketCalls& calls, Socket socket);
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    bool IsOpen() const { return socket_.IsOpen(); }
    const Socket& Raw() const { return socket_; }
    const TlsStream* Tls() const { return tls_.get(); }

    // Makes the TLS handshake over the open connection (see TlsStream).
    void StartTls(TlsClientContext& context, TlsRole role, const std::string& host,
                  Deadline deadline, std::string_view label);

    // As ReceiveSome and SendAll of Socket.h.
    size_t ReceiveSome(char* buffer, size_t size, Deadline deadline, std::string_view label);
    void SendAll(std::string_view data, Deadline deadline, std::string_view label);

    // True when received bytes wait inside TLS, where polling the socket cannot see them.
    bool HasPending() const;

    // As DrainAndCheckClosed of Socket.h: drops what waits unasked for; true when the peer
    // closed the connection, it broke, or the peer keeps sending.
    bool DrainAndCheckClosed();

    // Ends sending and closes: closes TLS (close_notify) and the sending half of the
    // socket, then waits until the peer has closed its side too. Closing at once with bytes
    // unread (TLS messages that the server sent after the handshake) would make the system
    // reset the connection, and the server could then lose the last data it had not read
    // yet. A slow peer may still be taking the data that waits in the system's buffers: the
    // wait goes on while that data drains, and ends `patience` after it last moved. False
    // when it ended with data still waiting there (the peer stopped taking it), true when
    // the peer closed or took everything.
    bool FinishSending(std::chrono::milliseconds patience);

    // Closes after the peer ended the data: under TLS with our close_notify as well, which
    // also keeps the TLS session resumable (a session whose connection just drops is
    // dropped with it).
    void FinishReceiving(Deadline deadline);

    // Closes without a word to the peer.
    void Close();

private:
    SocketCalls* calls_ = nullptr;
    Socket socket_;
    std::unique_ptr<TlsStream> tls_;
};

} // namespace kortel::platform
