/*
 * Carries the bytes of one socket either directly or through a TLS stream laid over it. Whether
 * tls_ is set picks the route on each read, write and drain, so StartTls reroutes all later
 * traffic and Close ends that. FinishSending serves the side that sent the data and waits for the
 * peer to take it; FinishReceiving serves the side that read to the end. Both leave the connection
 * closed.
 */
#include "platform/Connection.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace kortel::platform {

Connection::Connection(SocketCalls& calls, Socket socket)
    : calls_(&calls), socket_(std::move(socket)) {}

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;

Connection::~Connection() {
    Close();
}

void Connection::StartTls(TlsClientContext& context, TlsRole role, const std::string& host,
                          Deadline deadline, std::string_view label) {
    tls_ = std::make_unique<TlsStream>(*calls_, socket_, context, role, host, deadline, label);
}

size_t Connection::ReceiveSome(char* buffer, size_t size, Deadline deadline,
                               std::string_view label) {
    if (tls_)
        return tls_->ReceiveSome(buffer, size, deadline, label);
    return platform::ReceiveSome(*calls_, socket_, buffer, size, deadline, label);
}

void Connection::SendAll(std::string_view data, Deadline deadline, std::string_view label) {
    if (tls_)
        tls_->SendAll(data, deadline, label);
    else
        platform::SendAll(*calls_, socket_, data, deadline, label);
}

bool Connection::HasPending() const {
    return tls_ && tls_->HasPending();
}

bool Connection::DrainAndCheckClosed() {
    if (!tls_)
        return platform::DrainAndCheckClosed(*calls_, socket_);
    // As the plain check, but through TLS, whose records must not be torn apart.
    constexpr size_t kMaxDrainedBytes = 64 * 1024;
    char buffer[4096];
    // The check comes before each read, so full buffers stop the loop after 17 reads: 16 make
    // 65536, which is still allowed, and the next makes 69632. A peer that keeps sending thus
    // counts as closed.
    for (size_t drained = 0; drained <= kMaxDrainedBytes;) {
        const ptrdiff_t got = tls_->ReceiveWaiting(buffer, sizeof buffer);
        if (got == -1)
            return false;
        if (got <= 0)
            return true;
        drained += static_cast<size_t>(got);
    }
    return true;
}

namespace {

// The bytes sent that the peer has not acknowledged yet; 0 when the system does not say.
int UnacknowledgedBytes(const Socket& socket) {
    int queued = 0;
    if (::ioctl(socket.Fd(), TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

} // namespace

bool Connection::FinishSending(std::chrono::milliseconds patience) {
    if (!socket_.IsOpen())
        return true;
    Deadline deadline = calls_->Now() + patience;
    // TLS must close first: its close_notify travels through the sending half that shutdown ends.
    if (tls_)
        tls_->Close(deadline);
    ::shutdown(socket_.Fd(), SHUT_WR);
    int queued = UnacknowledgedBytes(socket_);
    char buffer[4096];
    for (;;) {
        const ssize_t got = calls_->Receive(socket_.Fd(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        if (got < 0) {
            try {
                if (WaitReady(*calls_, socket_.Fd(), POLLIN, deadline, "FTP"))
                    continue;
            } catch (const Error&) {
                break;
            }
            // No word from the peer for the whole patience: still taking the data?
            const int left = UnacknowledgedBytes(socket_);
            // The wait goes on only if the count fell. With 50000 bytes queued and 20000 left, the
            // patience starts anew from 20000; if 20000 are still left next time, the result is
            // false. Zero left means the peer's system took everything, though it never closed.
            if (left == 0 || left >= queued) {
                Close();
                return left == 0;
            }
            queued = left;
            deadline = calls_->Now() + patience;
        }
    }
    Close();
    return true;
}

void Connection::FinishReceiving(Deadline deadline) {
    if (tls_)
        tls_->Close(deadline);
    Close();
}

void Connection::Close() {
    tls_.reset();
    socket_.Close();
}

} // namespace kortel::platform
