#include "flows/RunProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "flows/RestoreRoom.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"

namespace kortel {

namespace {

struct Unit {
    double size;
    const char* name;
};

// The unit a size is shown in, as SizeText chooses it: the largest one it holds once.
Unit UnitFor(std::uint64_t bytes) {
    static const char* const kUnits[] = {"КиБ", "МиБ", "ГиБ", "ТиБ"};
    if (bytes < 1024)
        return {1, "байт"};
    double size = 1024;
    int unit = 0;
    while (static_cast<double>(bytes) >= size * 1024 && unit < 3) {
        size *= 1024;
        ++unit;
    }
    return {size, kUnits[unit]};
}

// The number in the unit: whole bytes, else tenths with a comma, rounded (a total) or cut
// (a part done, which so never reads as the whole before it is).
std::string Number(std::uint64_t bytes, const Unit& unit, bool rounded) {
    if (unit.size == 1)
        return std::to_string(bytes);
    const auto tenths = static_cast<std::uint64_t>(static_cast<double>(bytes) / unit.size * 10 +
                                                   (rounded ? 0.5 : 0));
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

// "0:45", "12:05", "1:02:03".
std::string ShownDuration(double seconds) {
    const auto total = static_cast<long long>(std::ceil(seconds));
    const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
    return text;
}

// The speed is told once the transfers have run this long, so that the first pieces,
// which arrive in a burst, do not give a speed nobody will see again.
constexpr std::chrono::milliseconds kSpeedAfter{1000};

} // namespace

RunProgress::RunProgress(UserInterface& ui, std::function<Clock::time_point()> now)
    : ui_(ui), now_(std::move(now)) {
    ui_.SetProgressRange(kMaximum);
    ui_.SetProgressPosition(0);
    lastDraw_ = Now();
}

void RunProgress::BeginPhase(std::uint64_t bytes, std::uint64_t bytesAfter) {
    phaseStart_ = std::max(phaseStart_ + phaseSpan_, static_cast<double>(shown_));
    const double left = kMaximum - phaseStart_;
    // A phase with nothing to do takes nothing, also where it would be the last: the end of
    // the run fills the bar.
    if (bytes == 0)
        phaseSpan_ = 0;
    else if (bytesAfter == 0)
        phaseSpan_ = left;
    else
        phaseSpan_ = left * static_cast<double>(bytes) /
                     (static_cast<double>(bytes) + static_cast<double>(bytesAfter));
    phaseBytes_ = bytes;
    phaseDone_ = 0;
    transferring_ = false;
    phaseTransfersBegan_ = false;
    Draw(true);
}

void RunProgress::Advance(std::uint64_t bytes) {
    phaseDone_ += bytes;
    fileDone_ += bytes;
    Draw(false);
}

void RunProgress::BeginTransfer(const std::string& status, std::uint64_t fileBytes) {
    transferring_ = true;
    transferStatus_ = status;
    fileBytes_ = fileBytes;
    fileDone_ = 0;
    if (!phaseTransfersBegan_) {
        phaseTransfersBegan_ = true;
        transfersStarted_ = Now();
        transferredBefore_ = phaseDone_;
    }
    ui_.ShowStatus(status);
    Draw(true);
}

void RunProgress::Finish() {
    transferring_ = false;
    phaseStart_ = kMaximum;
    phaseSpan_ = 0;
    if (shown_ < kMaximum) {
        shown_ = kMaximum;
        ui_.SetProgressPosition(kMaximum);
    }
}

void RunProgress::Draw(bool force) {
    const Clock::time_point now = Now();
    if (!force && now - lastDraw_ < kDrawInterval)
        return;
    lastDraw_ = now;
    double exact = phaseStart_;
    if (phaseBytes_ > 0)
        exact += phaseSpan_ * static_cast<double>(std::min(phaseDone_, phaseBytes_)) /
                 static_cast<double>(phaseBytes_);
    const int position = std::clamp(static_cast<int>(exact), 0, kMaximum);
    if (position > shown_) {
        shown_ = position;
        ui_.SetProgressPosition(position);
    }
    if (transferring_ && !force)
        ui_.ShowStatusDetail(transferStatus_, Detail(now));
}

std::string RunProgress::Detail(Clock::time_point now) const {
    std::string detail;
    if (fileBytes_ > 0) {
        const Unit unit = UnitFor(fileBytes_);
        detail = Number(std::min(fileDone_, fileBytes_), unit, fileDone_ >= fileBytes_) + " из " +
                 Number(fileBytes_, unit, true) + " " + unit.name;
    } else {
        detail = SizeText(fileDone_);
    }
    const auto elapsed = now - transfersStarted_;
    const std::uint64_t moved = phaseDone_ - std::min(phaseDone_, transferredBefore_);
    if (elapsed < kSpeedAfter || moved == 0)
        return detail;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double speed = static_cast<double>(moved) / seconds;
    detail += ", " + SizeText(static_cast<std::uint64_t>(speed)) + "/с";
    std::uint64_t left = 0;
    if (phaseBytes_ > 0)
        left = phaseBytes_ - std::min(phaseDone_, phaseBytes_);
    else if (fileBytes_ > 0)
        left = fileBytes_ - std::min(fileDone_, fileBytes_);
    else
        return detail;
    return detail + ", осталось " + ShownDuration(static_cast<double>(left) / speed);
}

std::uint64_t LocalFileBytes(const std::string& path) {
    const auto host = platform::HostPath(path);
    if (!host)
        return 0;
    const auto info = platform::InspectPath(*host);
    return info && info->kind == platform::EntryKind::File ? info->size : 0;
}

} // namespace kortel
