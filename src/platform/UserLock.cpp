#include "platform/UserLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/SettingsStore.h"

namespace kortel::platform {

std::string UserLock::FilePath() {
    return StoreRootFolder(StoreRoot::User) + "/command.lock";
}

UserLock::UserLock() {
    const std::string path = FilePath();
    std::error_code ignored; // a folder that cannot be made shows up in open() below
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Close-on-exec: a launch file started while the lock is held must not keep it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return;
    int result;
    do
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return;
    heldElsewhere_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
}

UserLock::~UserLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the only descriptor of the open file releases the lock
}

} // namespace kortel::platform
