/*
 * Opens, accepts, reads and writes non-blocking TCP sockets, giving each wait a deadline by trying
 * a call and polling when it cannot go on. Polls, reads, writes and lookups go through the
 * SocketCalls object the caller passes, and its Now() is the clock a deadline must be measured on;
 * creating, connecting, binding and accepting go straight to the system. A Socket owns its
 * descriptor and is handed on by moving, so an exception on the way closes it. WaitFor reports a
 * passed deadline as false, which its callers turn into their own result, while other failures
 * become an Error through Fail or FailErrno.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "platform/Error.h"

namespace kortel::platform {

ssize_t SocketCalls::Receive(int fd, void* buffer, size_t size) {
    return ::recv(fd, buffer, size, 0);
}

ssize_t SocketCalls::Send(int fd, const void* data, size_t size) {
    // With MSG_NOSIGNAL, writing to a connection the peer has closed gives EPIPE instead of a
    // SIGPIPE, which by default ends the process.
    return ::send(fd, data, size, MSG_NOSIGNAL);
}

int SocketCalls::Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    return ::poll(fds, count, timeoutMs);
}

int SocketCalls::Resolve(const char* host, const char* service, const addrinfo* hints,
                         addrinfo** found) {
    return ::getaddrinfo(host, service, hints, found);
}

Deadline SocketCalls::Now() {
    return Clock::now();
}

SocketCalls& SystemSocketCalls() {
    static SocketCalls calls;
    return calls;
}

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) {
    // The source must give up the descriptor, or both destructors would close the same number,
    // which may belong to something else by then.
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check a self-move would close the descriptor and then lose it.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Socket::~Socket() {
    Close();
}

void Socket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes Close repeatable: the destructor finds nothing to do after an explicit Close.
        fd_ = -1;
    }
}

namespace {

[[noreturn]] void Fail(std::string_view label, const std::string& detail) {
    throw Error(std::string(label) + ": " + detail);
}

[[noreturn]] void FailErrno(std::string_view label, const std::string& what, int error) {
    Fail(label, SystemErrorText(what, error));
}

// Milliseconds left until the deadline, at least 0, for poll.
int MillisecondsLeft(SocketCalls& calls, Deadline deadline) {
    // The cast cuts fractions off, so less than one millisecond left counts as 0 and the poll
    // returns at once.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - calls.Now()).count();
    if (left <= 0)
        return 0;
    // The cap of one day (86,400,000 ms) keeps a distant deadline within the range of int.
    return left > 24 * 3600 * 1000 ? 24 * 3600 * 1000 : static_cast<int>(left);
}

// Waits until the socket is ready for `events`; false at the deadline.
bool WaitFor(SocketCalls& calls, int fd, short events, Deadline deadline, std::string_view label) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // The time left is worked out anew on every pass, so repeated signals cannot stretch the
        // wait past the deadline.
        const int result = calls.Poll(&entry, 1, MillisecondsLeft(calls, deadline));
        if (result > 0)
            return true; // ready, or an error the next call will report
        if (result == 0)
            return false;
        if (errno != EINTR)
            FailErrno(label, "ожидание сети", errno);
    }
}

// Turns a system address into text and a host-order port. Any family but IPv4 and IPv6 leaves the
// text empty and the port 0. AcceptWaiting compares this text as a plain string, so an expected
// address must be in the form inet_ntop writes.
SocketAddress AddressOf(const sockaddr_storage& storage) {
    SocketAddress address;
    address.family = storage.ss_family;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        address.port = ntohs(v4.sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        address.port = ntohs(v6.sin6_port);
    }
    address.ip = text;
    return address;
}

std::string HostPortText(const std::string& host, uint16_t port) {
    // Only IPv6 addresses hold a colon; brackets keep it apart from the port, so "::1" with port
    // 21 becomes "[::1]:21".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace

std::optional<HostPort> ParseHostPort(std::string_view server, uint16_t defaultPort) {
    HostPort result;
    result.port = defaultPort;
    std::string_view portText;
    if (!server.empty() && server.front() == '[') {
        const size_t close = server.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // In "[::1]:21" the bracket closes at index 4, so three characters from index 1 give "::1"
        // and the rest is ":21". "[]" gives an empty host, which is refused below.
        result.host = std::string(server.substr(1, close - 1));
        const std::string_view rest = server.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            portText = rest.substr(1);
            // Set even when nothing follows the colon, so that "[::1]:" is refused below instead
            // of quietly getting the default port.
            result.portGiven = true;
        }
    } else {
        // Exactly one colon separates a host from a port; two or more, as in "::1", mean a bare
        // IPv6 address.
        const size_t colon = server.find(':');
        if (colon != std::string_view::npos &&
            server.find(':', colon + 1) == std::string_view::npos) {
            result.host = std::string(server.substr(0, colon));
            portText = server.substr(colon + 1);
            result.portGiven = true;
        } else {
            result.host = std::string(server); // a name, IPv4, or a bare IPv6 address
        }
    }
    // A NUL would cut the name short for the lookup and the certificate check, so that the
    // connection goes to another host than the one named and remembered.
    if (result.host.empty() || std::any_of(result.host.begin(), result.host.end(), [](char c) {
            // The cast matters where char is signed: the bytes of a non-ASCII name would be
            // negative and pass for control characters.
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }))
        return std::nullopt;
    if (result.portGiven) {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), value);
        // from_chars stops at the first character that is no digit, so "21x" is caught by the end
        // check. "70000" parses but is out of range, and a number too big for unsigned sets the
        // error.
        if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
            value < 1 || value > 65535)
            return std::nullopt;
        result.port = static_cast<uint16_t>(value);
    }
    return result;
}

SocketAddress LocalAddress(const Socket& socket) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // On failure the result has family 0, an empty address and port 0; nothing is thrown.
    if (::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return {};
    return AddressOf(storage);
}

SocketAddress PeerAddress(const Socket& socket) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(socket.Fd(), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return {};
    return AddressOf(storage);
}

Socket ConnectTcp(SocketCalls& calls, const std::string& host, uint16_t port, Deadline deadline,
                  std::string_view label) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type, and the
    // loop would try it repeatedly.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = calls.Resolve(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        Fail(label, "не найден сервер " + host + ": " + ResolverCauseText(resolved, errno));
    }
    // Freed however the loop ends: WaitFor throws when poll itself fails.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    // Each failed attempt overwrites this, so the final message gives the cause of the last
    // address tried.
    int lastError = ECONNREFUSED;
    Socket connected;
    for (addrinfo* entry = found; entry && !connected.IsOpen(); entry = entry->ai_next) {
        Socket socket(::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               entry->ai_protocol));
        if (!socket.IsOpen()) {
            lastError = errno;
            continue;
        }
        if (::connect(socket.Fd(), entry->ai_addr, entry->ai_addrlen) != 0) {
            // The socket is non-blocking, so EINPROGRESS is the usual answer. After EINTR the
            // connection attempt also goes on in the background, so it is waited for and not
            // started again.
            if (errno != EINPROGRESS && errno != EINTR) {
                lastError = errno;
                continue;
            }
            if (!WaitFor(calls, socket.Fd(), POLLOUT, deadline, label)) {
                lastError = ETIMEDOUT;
                break; // the time is used up for every further address too
            }
            // Becoming writable only means the attempt has ended. SO_ERROR tells how: 0 for a
            // connection, or a cause such as ECONNREFUSED, after which the next address gets its
            // turn.
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (error != 0) {
                lastError = error;
                continue;
            }
        }
        // The move empties `socket`, so its destructor leaves the connection open, and the open
        // `connected` ends the loop.
        connected = std::move(socket);
    }
    if (!connected.IsOpen())
        FailErrno(label, "нет соединения с " + HostPortText(host, port), lastError);
    return connected;
}

Socket ListenOn(const SocketAddress& local, std::string_view label) {
    // Zeroing leaves the port at 0, which makes bind pick a free one; `local.port` is not used.
    // LocalAddress on the returned socket tells which port it became.
    sockaddr_storage storage{};
    socklen_t length = 0;
    // Any family but AF_INET6 is taken as IPv4. The empty result of a failed LocalAddress ends
    // there as well, since inet_pton refuses an empty text.
    if (local.family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, local.ip.c_str(), &v6.sin6_addr) != 1)
            Fail(label, "неверный адрес " + local.ip);
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        if (inet_pton(AF_INET, local.ip.c_str(), &v4.sin_addr) != 1)
            Fail(label, "неверный адрес " + local.ip);
        length = sizeof v4;
    }
    Socket socket(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen())
        FailErrno(label, "порт данных", errno);
    // listen runs only after bind has succeeded, so errno belongs to whichever of the two failed.
    if (::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(socket.Fd(), 1) != 0)
        FailErrno(label, "порт данных", errno);
    return socket;
}

Socket AcceptWaiting(const Socket& listener, const std::string& expectedPeerIp,
                     std::string_view label) {
    // Relies on the listener being non-blocking, as ListenOn makes it; on a blocking one accept4
    // would wait when the queue is empty. A stranger's connection is closed by `accepted` going
    // out of scope, and the next one in the queue is looked at.
    for (;;) {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        Socket accepted(::accept4(listener.Fd(), reinterpret_cast<sockaddr*>(&storage), &length,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (accepted.IsOpen()) {
            if (AddressOf(storage).ip == expectedPeerIp)
                return accepted;
            continue; // someone else than the server: not our data
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Socket();
        // ECONNABORTED means that a waiting peer gave up before it was accepted, which says
        // nothing about the next one.
        if (errno != EINTR && errno != ECONNABORTED)
            FailErrno(label, "соединение данных", errno);
    }
}

// Three outcomes must be told apart: an open Socket is the connection, an empty Socket means
// `watchFd` has something to say, and no value means the deadline passed. A negative `watchFd`
// leaves only the listener to be polled.
std::optional<Socket> AcceptFrom(SocketCalls& calls, const Socket& listener,
                                 const std::string& expectedPeerIp, int watchFd, Deadline deadline,
                                 std::string_view label) {
    for (;;) {
        pollfd entries[2] = {{listener.Fd(), POLLIN, 0}, {watchFd, POLLIN, 0}};
        const int result =
            calls.Poll(entries, watchFd >= 0 ? 2 : 1, MillisecondsLeft(calls, deadline));
        if (result < 0) {
            if (errno == EINTR)
                continue;
            FailErrno(label, "ожидание соединения данных", errno);
        }
        if (result == 0)
            return std::nullopt;
        // The listener comes first, so when both are ready the data connection wins over the
        // reply. If only strangers were waiting, the loop goes on with the time that is left.
        if (entries[0].revents != 0) {
            Socket accepted = AcceptWaiting(listener, expectedPeerIp, label);
            if (accepted.IsOpen())
                return accepted;
        }
        // Any event counts, also a hang-up or an error, so a lost control connection ends the wait
        // too.
        if (watchFd >= 0 && entries[1].revents != 0)
            return Socket();
    }
}

bool WaitReady(SocketCalls& calls, int fd, short events, Deadline deadline,
               std::string_view label) {
    return WaitFor(calls, fd, events, deadline, label);
}

size_t ReceiveSome(SocketCalls& calls, const Socket& socket, char* buffer, size_t size,
                   Deadline deadline, std::string_view label) {
    for (;;) {
        // Reading comes before waiting, so data that has already arrived is returned even after
        // the deadline. `size` must be above 0, since a read of no bytes also gives 0 and would
        // look like a closed connection.
        const ssize_t got = calls.Receive(socket.Fd(), buffer, size);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            FailErrno(label, "соединение потеряно", errno);
        if (!WaitFor(calls, socket.Fd(), POLLIN, deadline, label))
            throw TimedOutError(std::string(label) + ": время ожидания ответа истекло");
    }
}

void SendAll(SocketCalls& calls, const Socket& socket, std::string_view data, Deadline deadline,
             std::string_view label) {
    // The one deadline covers the whole text, but is looked at only when the socket takes no more.
    // If 4 of 10 bytes go out, the next pass offers the other 6. After an exception, part of the
    // data may already have been sent.
    while (!data.empty()) {
        const ssize_t sent = calls.Send(socket.Fd(), data.data(), data.size());
        if (sent > 0) {
            data.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            FailErrno(label, "соединение потеряно", errno);
        if (!WaitFor(calls, socket.Fd(), POLLOUT, deadline, label))
            throw TimedOutError(std::string(label) + ": время ожидания истекло");
    }
}

bool DrainAndCheckClosed(SocketCalls& calls, const Socket& socket) {
    char buffer[4096];
    // A few unasked-for replies are a handful of lines; a peer that keeps sending would
    // otherwise hold the caller here for ever.
    constexpr size_t kMaxDrainedBytes = 64 * 1024;
    for (size_t drained = 0;;) {
        // Sixteen full reads make exactly 65,536 bytes and are still allowed; one more byte gives
        // up on the peer.
        if (drained > kMaxDrainedBytes)
            return true;
        pollfd entry{socket.Fd(), POLLIN, 0};
        const int ready = calls.Poll(&entry, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        // With a timeout of 0, a result of 0 means an open connection with nothing waiting, hence
        // false; a failed poll counts as a broken one.
        if (ready <= 0)
            return ready < 0;
        const ssize_t got = calls.Receive(socket.Fd(), buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got > 0)
            drained += static_cast<size_t>(got);
        if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return true;
        if (got < 0 && errno != EINTR)
            return false; // nothing more waiting after all
    }
}

} // namespace kortel::platform
