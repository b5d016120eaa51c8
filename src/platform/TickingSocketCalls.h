#pragma once

#include <chrono>
#include <functional>

#include "platform/Socket.h"

// Socket calls that give the caller a tick at least every interval while a connection is
// made or waited on, so that a program with one thread can let its windows repaint during
// a long transfer. Every call goes on to the calls it wraps; a wait is cut into slices no
// longer than the interval, a name lookup runs on a thread of its own meanwhile. A loop that
// moves data without waiting calls TickIfDue itself. Reads and writes never tick: TLS makes
// them from inside OpenSSL, which an exception from the tick must not cross.
//
// The tick may take as long as it likes (run an event loop, show a window): the time spent
// in it is left out of Now(), so deadlines measured on this clock do not run out while the
// caller is busy elsewhere.
namespace kortel::platform {

class TickingSocketCalls : public SocketCalls {
public:
    static constexpr std::chrono::milliseconds kTickInterval{100};

    explicit TickingSocketCalls(SocketCalls& inner) : inner_(inner) {}

    // An empty function turns ticking off.
    void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }

    ssize_t Receive(int fd, void* buffer, size_t size) override {
        return inner_.Receive(fd, buffer, size);
    }
    ssize_t Send(int fd, const void* data, size_t size) override {
        return inner_.Send(fd, data, size);
    }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    int Resolve(const char* host, const char* service, const addrinfo* hints,
                addrinfo** found) override;
    Deadline Now() override { return inner_.Now() - inTicks_; }

    // Runs the tick when the interval has passed since the last one.
    void TickIfDue();

private:
    // Milliseconds until the next tick is due, at least 0.
    int MillisecondsToNextTick();

    SocketCalls& inner_;
    std::function<void()> tick_;
    Deadline lastTick_{};
    Clock::duration inTicks_{}; // time spent inside the tick so far
};

} // namespace kortel::platform
