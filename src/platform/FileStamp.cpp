#include "platform/FileStamp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace kortel::platform {

namespace {

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

bool FileStamp::OwnAndPrivate() const {
    return owner == geteuid() && (permissions & 022) == 0;
}

std::optional<FileStamp> StampOfFile(const std::string& hostPath) {
    FileStamp stamp;
    stamp.seenNs = NowNs();
    struct stat info {};
    if (stat(hostPath.c_str(), &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modifiedNs = Nanoseconds(info.st_mtim);
    stamp.changedNs = Nanoseconds(info.st_ctim);
    stamp.owner = info.st_uid;
    stamp.permissions = info.st_mode & 07777;
    return stamp;
}

std::int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

} // namespace kortel::platform
