#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

// TCP sockets for the FTP client: connecting, listening for a data connection, and reading
// and writing with a deadline. Every failure throws kortel::Error whose text begins with a
// label the caller gives ("FTP-сервер 127.0.0.1:21 (NLST)") and never holds the data sent.
namespace kortel::platform {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The system calls that move bytes over a socket, and the clock that deadlines are measured
// on, behind one seam so that tests can make them return short reads, EINTR or a lost
// connection, and so that a caller's own work between the calls (TickingSocketCalls) can be
// kept out of the time-outs. Each returns what the system call returns and sets errno as it
// does.
class SocketCalls {
public:
    virtual ~SocketCalls() = default;
    virtual ssize_t Receive(int fd, void* buffer, size_t size);  // recv
    virtual ssize_t Send(int fd, const void* data, size_t size); // send without SIGPIPE
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs);  // poll
    virtual int Resolve(const char* host, const char* service, const addrinfo* hints,
                        addrinfo** found); // getaddrinfo
    virtual Deadline Now();                // the steady clock
};

// The calls of the system itself.
SocketCalls& SystemSocketCalls();

// A read or a write that did not get on before its deadline: a server that does not answer,
// or data that stopped moving.
class TimedOutError : public Error {
public:
    using Error::Error;
};

// An owned non-blocking socket descriptor, closed when destroyed.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

// A host and a port, as the `server` setting names them.
struct HostPort {
    std::string host; // a name, an IPv4 address or an IPv6 address without brackets
    uint16_t port = 0;
    bool portGiven = false; // the text named the port
};

// Splits "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address ("::1", which has
// no port). Nothing when the host is empty or holds a control character, or the port is
// not a number from 1 to 65535.
std::optional<HostPort> ParseHostPort(std::string_view server, uint16_t defaultPort);

// One end of a connection: address family (AF_INET or AF_INET6), numeric address, port.
struct SocketAddress {
    int family = 0;
    std::string ip;
    uint16_t port = 0;
};

SocketAddress LocalAddress(const Socket& socket);
SocketAddress PeerAddress(const Socket& socket);

// Opens a TCP connection, trying each address the host resolves to (IPv6 and IPv4) until
// one answers. A refused port fails at once; an address that does not answer is given up
// at the deadline.
Socket ConnectTcp(SocketCalls& calls, const std::string& host, uint16_t port, Deadline deadline,
                  std::string_view label);

// A socket listening on the given local address, on a port the system picks.
Socket ListenOn(const SocketAddress& local, std::string_view label);

// Waits for a connection on the listening socket that comes from `expectedPeerIp`
// (connections from other addresses are closed and ignored). Returns an empty socket when
// `watchFd` becomes readable first, so that a reply on the control connection can be read
// instead, and nothing at the deadline (the caller knows why a server would not connect).
std::optional<Socket> AcceptFrom(SocketCalls& calls, const Socket& listener,
                                 const std::string& expectedPeerIp, int watchFd, Deadline deadline,
                                 std::string_view label);

// Takes a connection from `expectedPeerIp` that is already waiting on the listening socket,
// without waiting for one: an empty socket when there is none.
Socket AcceptWaiting(const Socket& listener, const std::string& expectedPeerIp,
                     std::string_view label);

// Waits until the socket is ready for `events` (POLLIN, POLLOUT); false at the deadline.
// EINTR is retried; a failing poll throws.
bool WaitReady(SocketCalls& calls, int fd, short events, Deadline deadline, std::string_view label);

// Receives up to `size` bytes, waiting until the deadline; 0 when the peer has closed the
// connection in order. EINTR and spurious wake-ups are retried. Throws TimedOutError at the
// deadline, Error on a broken connection.
size_t ReceiveSome(SocketCalls& calls, const Socket& socket, char* buffer, size_t size,
                   Deadline deadline, std::string_view label);

// Sends all bytes, resuming after short writes and EINTR. Throws TimedOutError at the
// deadline, Error on a broken connection.
void SendAll(SocketCalls& calls, const Socket& socket, std::string_view data, Deadline deadline,
             std::string_view label);

// Reads and drops the bytes that wait unasked for, without waiting for more; true when the
// peer has closed the connection, it broke, or the peer keeps sending (more than 64 KiB
// unasked for: no use talking to it).
bool DrainAndCheckClosed(SocketCalls& calls, const Socket& socket);

} // namespace kortel::platform
