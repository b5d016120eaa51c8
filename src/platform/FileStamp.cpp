/*
 * Turns what the host tells about a regular file into a stamp, and a stamp into record fields and
 * back. The three ways in (a path, an entry of an open folder, an open descriptor) differ only in
 * the stat call: each reads the clock first, then asks the host, and hands both to one conversion
 * that refuses anything but a regular file.
 */
#include "platform/FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/Accounts.h"

namespace kortel::platform {

namespace {

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The stamp of what `info` tells, seen at `seenNs`; nothing unless it is a regular file.
std::optional<FileStamp> StampOf(const struct stat& info, std::int64_t seenNs) {
    if (!S_ISREG(info.st_mode)) {
        // The stat call succeeded and left no error, so one is set here: EISDIR for every other
        // kind, a device or a link included.
        errno = EISDIR;
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.seenNs = seenNs;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modifiedNs = Nanoseconds(info.st_mtim);
    stamp.changedNs = Nanoseconds(info.st_ctim);
    stamp.owner = info.st_uid;
    // Drops the file type bits: 0100644 becomes 0644.
    stamp.permissions = info.st_mode & 07777;
    return stamp;
}

} // namespace

bool FileStamp::OwnAndPrivate() const {
    // 022 is the write bit of group and others: 0644 passes, 0664 leaves 020 and fails.
    return IsUsersOwn(owner) && (permissions & 022) == 0;
}

void AppendStampFields(std::string& line, const FileStamp& stamp) {
    for (const std::string& number :
         {std::to_string(stamp.device), std::to_string(stamp.inode), std::to_string(stamp.size),
          std::to_string(stamp.modifiedNs), std::to_string(stamp.changedNs),
          std::to_string(stamp.owner), std::to_string(stamp.permissions),
          std::to_string(stamp.seenNs)}) {
        line += number;
        line += ' ';
    }
}

FileStamp ReadStampFields(RecordFields& fields) {
    // Each number is taken by a statement of its own, which fixes the order; the times are signed,
    // as a file may be dated before 1970.
    FileStamp stamp;
    stamp.device = fields.Num<std::uint64_t>();
    stamp.inode = fields.Num<std::uint64_t>();
    stamp.size = fields.Num<std::uint64_t>();
    stamp.modifiedNs = fields.Num<std::int64_t>();
    stamp.changedNs = fields.Num<std::int64_t>();
    stamp.owner = fields.Num<std::uint32_t>();
    stamp.permissions = fields.Num<std::uint32_t>();
    stamp.seenNs = fields.Num<std::int64_t>();
    return stamp;
}

std::optional<FileStamp> StampOfFile(const std::string& hostPath) {
    // Read before the stat, so that a change between the two is no older than `seenNs` and
    // SeenSettled stays false for it.
    const std::int64_t seen = NowNs();
    struct stat info {};
    if (stat(hostPath.c_str(), &info) != 0)
        return std::nullopt;
    return StampOf(info, seen);
}

std::optional<FileStamp> StampIn(int folderFd, const std::string& name) {
    const std::int64_t seen = NowNs();
    struct stat info {};
    // A link is described itself instead of its target, and StampOf then refuses it.
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return StampOf(info, seen);
}

std::optional<FileStamp> StampOfOpen(int fd) {
    const std::int64_t seen = NowNs();
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return std::nullopt;
    return StampOf(info, seen);
}

std::int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

} // namespace kortel::platform
