// Ticks while the socket calls wait, on a clock of the test's own: a wait is cut into
// slices with a tick between them, and the time spent in a tick is no time waited.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <vector>

#include "platform/Socket.h"
#include "platform/TickingSocketCalls.h"

namespace {

using namespace std::chrono_literals;
using kortel::platform::Deadline;
using kortel::platform::SocketCalls;
using kortel::platform::TickingSocketCalls;

// Nothing ever arrives: each poll waits out its time-out on a clock that only moves when
// told to.
class IdleCalls : public SocketCalls {
public:
    Deadline now = Deadline{} + 1h;
    std::vector<int> polls; // the time-outs asked for
    int Poll(pollfd*, nfds_t, int timeoutMs) override {
        polls.push_back(timeoutMs);
        now += std::chrono::milliseconds(timeoutMs);
        return 0;
    }
    Deadline Now() override { return now; }
};

TEST(TickingSocketCalls, WaitsTheWholeTimeInSlicesAndLeavesTheTicksOutOfIt) {
    IdleCalls idle;
    TickingSocketCalls calls(idle);
    int ticks = 0;
    // Each tick takes five seconds of the same clock, far beyond the wait itself.
    calls.SetTick([&] {
        ++ticks;
        idle.now += 5s;
    });

    const Deadline start = calls.Now();
    EXPECT_FALSE(kortel::platform::WaitReady(calls, 0, POLLIN, start + 1s, "test"));
    EXPECT_EQ(calls.Now() - start, 1s); // the ticks' 50 s do not count
    EXPECT_GE(ticks, 10);
    for (const int slice : idle.polls)
        EXPECT_LE(slice, 100);
    int waited = 0;
    for (const int slice : idle.polls)
        waited += slice;
    EXPECT_EQ(waited, 1000);
}

TEST(TickingSocketCalls, WithoutATickTheWaitIsOne) {
    IdleCalls idle;
    TickingSocketCalls calls(idle);
    EXPECT_FALSE(kortel::platform::WaitReady(calls, 0, POLLIN, calls.Now() + 1s, "test"));
    EXPECT_EQ(idle.polls, std::vector<int>{1000});
}

} // namespace
