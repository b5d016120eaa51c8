#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flows/RunProgress.h"
#include "support/ScriptedUserInterface.h"

// The one bar of a run: phases in bytes mapped onto it, only forward, full at the end, drawn
// at most every RunProgress::kDrawInterval; the status line of a transfer.
namespace kortel {
namespace {

using namespace std::chrono_literals;
using Clock = RunProgress::Clock;
constexpr std::uint64_t kMiB = 1024 * 1024;

class RunProgressTest : public ::testing::Test {
protected:
    test::ScriptedUserInterface ui;
    Clock::time_point now = Clock::time_point() + 1h;
    RunProgress progress{ui, [this] { return now; }};

    // Some time passes, so that the next bytes are drawn.
    void Later(Clock::duration step = RunProgress::kDrawInterval) { now += step; }
};

TEST_F(RunProgressTest, PhasesShareTheBarByTheirBytesMovingOnlyForwardAndTheEndFillsIt) {
    EXPECT_EQ(ui.progressRanges, std::vector<int>{RunProgress::kMaximum});
    // Packing 100 bytes with 300 expected after it: a quarter of the bar.
    progress.BeginPhase(100, 300);
    Later();
    progress.Advance(40);
    EXPECT_EQ(ui.LastProgressPosition(), 100);
    // More than the phase's bytes (a file read again): the bar waits at the phase's end.
    Later();
    progress.Advance(500);
    EXPECT_EQ(ui.LastProgressPosition(), 250);
    // The next phase turns out smaller than expected: half of what is left.
    progress.BeginPhase(50, 50);
    Later();
    progress.Advance(25);
    EXPECT_EQ(ui.LastProgressPosition(), 437);
    // A phase that ends early counts as done when the next begins, the last one, which
    // takes the rest of the bar.
    progress.BeginPhase(10, 0);
    EXPECT_EQ(ui.LastProgressPosition(), 625);
    Later();
    progress.Advance(10);
    EXPECT_EQ(ui.LastProgressPosition(), 1000);
    progress.Finish();
    EXPECT_TRUE(ui.OneBarMovingForward());
    EXPECT_EQ(ui.LastProgressPosition(), RunProgress::kMaximum);

    // A phase with nothing to do (every file there already) leaves the bar to the next.
    test::ScriptedUserInterface fetched;
    RunProgress fetching(fetched, [this] { return now; });
    fetching.BeginPhase(0, 0);
    fetching.BeginPhase(100, 0);
    Later();
    fetching.Advance(50);
    EXPECT_EQ(fetched.LastProgressPosition(), 500);

    // A run with nothing to do fills its bar at the end all the same.
    test::ScriptedUserInterface empty;
    RunProgress nothing(empty);
    nothing.BeginPhase(0, 0);
    nothing.Finish();
    EXPECT_EQ(empty.progressPositions, (std::vector<int>{0, RunProgress::kMaximum}));
}

TEST_F(RunProgressTest, BytesAreDrawnAtMostOnceADrawInterval) {
    progress.BeginPhase(1'000'000, 0);
    const size_t before = ui.progressPositions.size();
    for (int i = 0; i < 10'000; ++i)
        progress.Advance(10); // within one interval: nothing drawn
    EXPECT_EQ(ui.progressPositions.size(), before);
    Later();
    progress.Advance(10);
    EXPECT_EQ(ui.progressPositions.size(), before + 1);
    EXPECT_EQ(ui.LastProgressPosition(), 100);
}

TEST_F(RunProgressTest, ATransferTellsItsBytesTheSpeedAndTheTimeLeft) {
    struct Case {
        const char* what;
        std::uint64_t phaseBytes, fileBytes, done;
        Clock::duration after;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"in the first second: no speed yet", 1024, 1024, 512, 500ms, "0,5 из 1,0 КиБ"},
        {"a file of the phase", 200 * kMiB, 200 * kMiB, 12 * kMiB, 3s,
         "12,0 из 200,0 МиБ, 4,0 МиБ/с, осталось 0:47"},
        {"hours left for the phase", 10240 * kMiB, 10 * kMiB, 2 * kMiB, 2s,
         "2,0 из 10,0 МиБ, 1,0 МиБ/с, осталось 2:50:38"},
        {"sizes not known", 0, 0, 3 * kMiB, 3s, "3,0 МиБ, 1,0 МиБ/с"},
        {"small ones", 900, 900, 900, 2s, "900 из 900 байт, 450 байт/с, осталось 0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedUserInterface screen;
        Clock::time_point at = Clock::time_point() + 1h;
        RunProgress run(screen, [&] { return at; });
        run.BeginPhase(c.phaseBytes, 0);
        run.BeginTransfer("Копирую файл a.zip", c.fileBytes);
        EXPECT_EQ(screen.statuses, std::vector<std::string>{"Копирую файл a.zip"});
        at += c.after;
        run.Advance(c.done);
        ASSERT_FALSE(screen.statusDetails.empty());
        EXPECT_EQ(screen.statusDetails.back(), "Копирую файл a.zip: " + c.detail);
    }
}

} // namespace
} // namespace kortel
