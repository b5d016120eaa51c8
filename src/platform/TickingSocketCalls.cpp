/*
 * Keeps a callback running while socket calls wait, by cutting waits into slices and calling
 * TickIfDue between them. TickIfDue adds the time each tick took to inTicks_, which Now()
 * subtracts. lastTick_ is kept on the inner clock, so it must be compared with inner_.Now() and
 * not with Now().
 */
#include "platform/TickingSocketCalls.h"

#include <algorithm>
#include <cerrno>
#include <future>

namespace kortel::platform {

void TickingSocketCalls::TickIfDue() {
    if (!tick_)
        return;
    const Deadline before = inner_.Now();
    if (before - lastTick_ < kTickInterval)
        return;
    tick_();
    const Deadline after = inner_.Now();
    inTicks_ += after - before;
    // Counted from the end of the tick, so a slow one is still followed by a full interval.
    lastTick_ = after;
}

int TickingSocketCalls::MillisecondsToNextTick() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          lastTick_ + kTickInterval - inner_.Now())
                          .count();
    return static_cast<int>(std::clamp<long long>(left, 0, kTickInterval.count()));
}

int TickingSocketCalls::Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    if (!tick_)
        return inner_.Poll(fds, count, timeoutMs);
    // The whole wait of `timeoutMs` is polled for, slice by slice; the ticks between the
    // slices do not shorten it.
    for (int left = timeoutMs;;) {
        TickIfDue();
        // A negative timeout waits without end, so only the tick limits the slice.
        const int slice =
            left < 0 ? MillisecondsToNextTick() : std::min(left, MillisecondsToNextTick());
        const Deadline start = inner_.Now();
        const int result = inner_.Poll(fds, count, slice);
        if (result != 0)
            return result;
        if (left >= 0) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(inner_.Now() - start);
            // Taking off at least the slice makes up for the fraction the cast drops. With 250 ms
            // left, a slice of 100 that took 103 leaves 147.
            left -= std::max<int>(static_cast<int>(waited.count()), slice);
            if (left <= 0)
                return 0;
        }
    }
}

int TickingSocketCalls::Resolve(const char* host, const char* service, const addrinfo* hints,
                                addrinfo** found) {
    if (!tick_)
        return inner_.Resolve(host, service, hints, found);
    struct Outcome {
        int result;
        int error; // errno of the lookup's own thread, for EAI_SYSTEM
    };
    // The lambda uses the caller's arguments by reference, so both ways out call get() before
    // returning.
    std::future<Outcome> lookup = std::async(std::launch::async, [&] {
        const int result = inner_.Resolve(host, service, hints, found);
        return Outcome{result, errno};
    });
    try {
        while (lookup.wait_for(std::chrono::milliseconds(MillisecondsToNextTick())) !=
               std::future_status::ready)
            TickIfDue();
    } catch (...) {
        // The lookup is waited for (it uses the caller's texts), and what it found is freed.
        if (lookup.get().result == 0 && *found) {
            ::freeaddrinfo(*found);
            *found = nullptr;
        }
        throw;
    }
    const Outcome outcome = lookup.get();
    // errno belongs to each thread, so the lookup's value is copied to the caller's.
    errno = outcome.error;
    return outcome.result;
}

} // namespace kortel::platform
