#include "platform/OwnFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kortel::platform {

int MakeOwnFolder(const std::string& hostPath) {
    if (mkdir(hostPath.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat info {};
    if (lstat(hostPath.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return EPERM;
    return 0;
}

} // namespace kortel::platform
