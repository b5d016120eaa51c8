#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Socket.h"

// TLS for the FTP client (OpenSSL): the client side of a connection over a non-blocking
// socket whose every read, write and wait goes through the SocketCalls seam, the check of
// the server's certificate against the system's authorities and the host name, and the
// session that a data connection resumes from the control connection.
namespace kortel::platform {

// A server certificate that the system's authorities do not vouch for, or that names
// another host, and that the user has not chosen to trust. It carries what a question to
// the user needs; the caller may remember the fingerprint and connect again.
class UntrustedCertificateError : public Error {
public:
    UntrustedCertificateError(std::string server, std::string fingerprint, std::string reason);

    const std::string& Server() const { return server_; }           // "host:port"
    const std::string& Fingerprint() const { return fingerprint_; } // SHA-256, "AB:CD:…"
    const std::string& Reason() const { return reason_; }           // why it is not trusted

private:
    std::string server_, fingerprint_, reason_;
};

// The settings of the client connections to one server: the authorities of the system,
// and the sessions the server gave, which the data connections offer to resume (servers
// such as vsftpd insist), each the newest one not offered yet.
class TlsClientContext {
public:
    TlsClientContext();
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    struct State;
    State& Get() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// What a connection is to its FTP session.
enum class TlsRole {
    Control, // a handshake of its own
    Data,    // resumes a session of the control connection's server
};

// One TLS connection, as the client, over a connected socket that stays the caller's (and
// may move, but must stay open while this lives).
class TlsStream {
public:
    // Makes the handshake (a data connection offering the context's kept session for
    // resumption) and checks the certificate against `host` (a name or an address). The
    // outcome of the check is for the caller to judge (Verified, Problem); only a failed
    // handshake throws.
    TlsStream(SocketCalls& calls, const Socket& socket, TlsClientContext& context, TlsRole role,
              const std::string& host, Deadline deadline, std::string_view label);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // True when the system's authorities vouch for the certificate and it names the host.
    bool Verified() const;
    // Why not, for a message (empty when verified).
    std::string Problem() const;
    // The SHA-256 fingerprint of the server's certificate, "AB:CD:…" in upper-case hex.
    const std::string& Fingerprint() const { return fingerprint_; }

    // Receives up to `size` bytes, waiting until the deadline; 0 when the server has closed
    // the connection (with or without closing TLS first). Throws TimedOutError at the
    // deadline, Error on a failure.
    size_t ReceiveSome(char* buffer, size_t size, Deadline deadline, std::string_view label);

    // Receives what has arrived without waiting: bytes, 0 when the server closed the
    // connection, -1 when nothing is there yet, -2 when the connection broke.
    ptrdiff_t ReceiveWaiting(char* buffer, size_t size);

    // True when decrypted bytes wait that no read has taken yet.
    bool HasPending() const;

    // Sends all bytes. Throws TimedOutError at the deadline, Error on a failure.
    void SendAll(std::string_view data, Deadline deadline, std::string_view label);

    // Says that no more data comes from this side (close_notify), without waiting for the
    // server's answer to it. Failures are ignored: the connection is closed next anyway.
    void Close(Deadline deadline);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string fingerprint_;
};

} // namespace kortel::platform
