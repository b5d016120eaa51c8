/*
 * Creates and opens folders and judges how private they are from the open descriptor, not from the
 * path, so the folder tested is the one then used even if its name changes hands. PrivacyOf gives
 * the verdict. MakeOwnFolder accepts a folder or narrows its mode on that verdict, while both
 * openers go through Checked, which hands out a folder only when group and others have no
 * permission bits at all.
 */
#include "platform/OwnFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Accounts.h"

namespace kortel::platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether nobody but this user can have written in the folder, and whether anyone else may
// still read it.
enum class Privacy { Alone, ReadableByOthers, NotOwn };

Privacy PrivacyOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || !IsUsersOwn(info.st_uid) ||
        (info.st_mode & 022) != 0)
        return Privacy::NotOwn;
    // Mode 0775 was refused above for its group write bit (020); 0755 gets here, and 0755 & 077 =
    // 055 makes it ReadableByOthers.
    return (info.st_mode & 077) != 0 ? Privacy::ReadableByOthers : Privacy::Alone;
}

// An open folder that passed the test; a link or another file answers EPERM.
FolderHandle Checked(int fd, std::string host, int& error) {
    if (fd < 0) {
        error = errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
        return nullptr;
    }
    auto folder = std::make_shared<const OpenFolder>(fd, std::move(host));
    if (PrivacyOf(fd) != Privacy::Alone) {
        error = EPERM;
        return nullptr;
    }
    return folder;
}

} // namespace

int MakeOwnFolder(const std::string& hostPath) {
    if (mkdir(hostPath.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    // A folder just made and one that was there already (EEXIST) take the same test from here on.
    const int fd = open(hostPath.c_str(), kFolderFlags);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
    const OpenFolder folder(fd, hostPath);
    switch (PrivacyOf(fd)) {
    case Privacy::Alone:
        return 0;
    case Privacy::ReadableByOthers:
        return fchmod(fd, 0700) == 0 ? 0 : errno;
    case Privacy::NotOwn:
        break;
    }
    return EPERM;
}

FolderHandle OpenOwnFolder(const std::string& hostPath, int& error) {
    return Checked(open(hostPath.c_str(), kFolderFlags), hostPath, error);
}

FolderHandle OpenOwnFolderIn(const OpenFolder& parent, const std::string& name, int& error) {
    return Checked(openat(parent.Fd(), name.c_str(), kFolderFlags), parent.HostOf(name), error);
}

} // namespace kortel::platform
