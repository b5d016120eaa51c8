#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "settings/UserInterface.h"

// One progress bar for a whole command (a Save, a Synchronize). The command is laid out as
// phases one after another, each measured in bytes: the files packed, the data sent or
// fetched, the files unpacked. Beginning a phase gives it its share of what is left of the
// bar, by its bytes against those still expected after it, so the bar moves only forward,
// across the phases and inside one large file, and the end of the command fills it.
//
// Bytes come as the work goes, from the packing, the transfers and the unpacking, as often
// as they like: the bar and the status line of a transfer are drawn at most every
// kDrawInterval, so that counting them costs nothing worth measuring. Sizes are told as
// SizeText tells them (flows/RestoreRoom.h).
namespace kortel {

class RunProgress {
public:
    using Clock = std::chrono::steady_clock;
    // The bar's maximum: fine enough for a smooth bar, coarse enough for few redraws.
    static constexpr int kMaximum = 1000;
    static constexpr std::chrono::milliseconds kDrawInterval{50};

    // Starts the bar at 0 of kMaximum. `now` stands in for the clock in tests.
    explicit RunProgress(UserInterface& ui, std::function<Clock::time_point()> now = {});
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // Begins the next phase: `bytes` of work in it, `bytesAfter` expected in the phases
    // still to come (an estimate; 0 for the last phase, which takes the rest of the bar).
    // What is left of the earlier phases counts as done; a phase of 0 bytes takes nothing.
    void BeginPhase(std::uint64_t bytes, std::uint64_t bytesAfter);

    // So many more bytes of the current phase are done. Past the phase's bytes the bar
    // waits at the phase's end.
    void Advance(std::uint64_t bytes);

    // A file of `fileBytes` bytes (0: not known) begins to travel within the phase: the
    // status line says `status` at once, and then, as its bytes come, how far it has got,
    // the speed of the phase's transfers and the time left for them.
    void BeginTransfer(const std::string& status, std::uint64_t fileBytes);

    // The command is done: the bar is full.
    void Finish();

    // Advance as a callback, for the packing, the transfers and the unpacking.
    std::function<void(std::uint64_t)> Sink() {
        return [this](std::uint64_t bytes) { Advance(bytes); };
    }

    int Position() const { return shown_; }

private:
    Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }
    void Draw(bool force);
    std::string Detail(Clock::time_point now) const;

    UserInterface& ui_;
    std::function<Clock::time_point()> now_;
    double phaseStart_ = 0; // where the current phase began on the bar
    double phaseSpan_ = 0;  // its share of the bar
    std::uint64_t phaseBytes_ = 0;
    std::uint64_t phaseDone_ = 0;
    int shown_ = 0; // the position last drawn
    Clock::time_point lastDraw_{};

    // The transfer under way, if any.
    bool transferring_ = false;
    std::string transferStatus_;
    std::uint64_t fileBytes_ = 0;
    std::uint64_t fileDone_ = 0;
    bool phaseTransfersBegan_ = false;
    Clock::time_point transfersStarted_{}; // the first transfer of the phase
    std::uint64_t transferredBefore_ = 0;  // phase bytes done before that
};

// The size of a file (a logical path) as it is now, for the bar: 0 when it is no file or
// cannot be looked at.
std::uint64_t LocalFileBytes(const std::string& path);

} // namespace kortel
