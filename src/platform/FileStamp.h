#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/RecordFields.h"

// What tells, without reading a file, that it still holds what it held when it was last
// seen: the file itself (device and inode), its size, and the times of its last write and
// of its last change of any kind, to the nanosecond. Nobody but the system sets the change
// time: whatever writes the file, renames it or sets its times back moves it on.
namespace kortel::platform {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint32_t owner = 0;
    std::uint32_t permissions = 0; // 07777
    // The clock (nanoseconds since 1970) just before the stamp was taken.
    std::int64_t seenNs = 0;

    // The time of last write in whole seconds, rounded down (as the host gives st_mtime).
    std::int64_t ModifiedSeconds() const {
        const std::int64_t seconds = modifiedNs / 1'000'000'000;
        return modifiedNs % 1'000'000'000 < 0 ? seconds - 1 : seconds;
    }

    // The same file as it was: everything but the time it was seen.
    bool SameFileAs(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedNs == other.modifiedNs && changedNs == other.changedNs &&
               owner == other.owner && permissions == other.permissions;
    }

    // A regular file of this account that no other account may write: only such a file
    // keeps its stamp while it keeps its contents, as far as other accounts go.
    bool OwnAndPrivate() const;

    // The file's times are coarser than the clock: a write in the same step of the file
    // system's clock as the last one leaves the same times. A stamp says nothing of what
    // is written after it was seen, unless it was seen at least one such step after the
    // file's last change.
    bool SeenSettled() const { return changedNs + kClockStepNs < seenNs; }

    // Longer than the coarse clock's step of any kernel configuration (10 ms at 100 Hz).
    static constexpr std::int64_t kClockStepNs = 20'000'000;
};

// A stamp as the fields of a record line (RecordFields.h): its eight numbers, each followed
// by a space; ReadStampFields takes them back in the same order.
void AppendStampFields(std::string& line, const FileStamp& stamp);
FileStamp ReadStampFields(RecordFields& fields);

// The stamp of a regular file (links followed); nothing, with errno set, for anything else
// or when the host tells nothing.
std::optional<FileStamp> StampOfFile(const std::string& hostPath);

// The stamp of the entry `name` of an open folder (its descriptor) when it is a regular
// file, a link itself never followed; nothing, with errno set, for anything else.
std::optional<FileStamp> StampIn(int folderFd, const std::string& name);

// The stamp of an open file (its descriptor) when it is a regular file.
std::optional<FileStamp> StampOfOpen(int fd);

// The clock, in nanoseconds since 1970.
std::int64_t NowNs();

} // namespace kortel::platform
