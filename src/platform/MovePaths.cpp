#include "platform/MovePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/DirectoryListing.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/HostFolders.h"
#include "platform/Paths.h"

namespace kortel::platform {

namespace {

constexpr std::size_t kCopyBlock = 256 * 1024;

int SetTimesOf(const std::string& hostPath, const struct stat& like) {
    const timespec times[2] = {like.st_atim, like.st_mtim};
    return utimensat(AT_FDCWD, hostPath.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Makes the file that is written complete on the disk.
int SyncFile(const std::string& hostPath) {
    const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

// A copy of a regular file in a fresh temporary file beside `nearHost`, with the
// original's permissions and times, on the disk; its path in `temp`. 0 or an errno value
// (no temporary file left then).
int CopyFileBeside(const std::string& fromHost, const struct stat& from,
                   const std::string& nearHost, std::string& temp) {
    HostFile in;
    if (!in.Open(fromHost))
        return errno;
    HostFile out;
    if (!out.CreateBeside(nearHost))
        return errno;
    temp = out.Path();
    int error = 0;
    const auto buffer = std::make_unique<char[]>(kCopyBlock);
    for (;;) {
        const ssize_t n = in.Read(buffer.get(), kCopyBlock);
        if (n == 0)
            break;
        if (n < 0 || !out.Write(buffer.get(), static_cast<std::size_t>(n))) {
            error = errno;
            break;
        }
    }
    if (!out.Close() && error == 0)
        error = errno;
    if (error == 0)
        error = SyncFile(temp);
    if (error == 0 && chmod(temp.c_str(), from.st_mode & 07777) != 0)
        error = errno;
    if (error == 0)
        error = SetTimesOf(temp, from);
    if (error != 0)
        RemoveFile(temp);
    return error;
}

// The text a symbolic link holds.
int ReadLink(const std::string& hostPath, const struct stat& info, std::string& target) {
    target.assign(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(hostPath.c_str(), target.data(), target.size());
    if (n < 0)
        return errno;
    if (static_cast<std::size_t>(n) >= target.size())
        return ENAMETOOLONG; // it changed meanwhile
    target.resize(static_cast<std::size_t>(n));
    return 0;
}

// Copies a file or link to `toHost`: over what is there when `replace` is set, else only
// where nothing is there (EEXIST otherwise). 0 or an errno value.
int CopyTo(const std::string& fromHost, const std::string& toHost, bool replace) {
    struct stat from {};
    if (lstat(fromHost.c_str(), &from) != 0)
        return errno;
    struct stat there {};
    if (!replace && lstat(toHost.c_str(), &there) == 0)
        return EEXIST;
    std::string temp;
    if (S_ISREG(from.st_mode)) {
        if (const int error = CopyFileBeside(fromHost, from, toHost, temp))
            return error;
    } else if (S_ISLNK(from.st_mode)) {
        std::string target;
        if (const int error = ReadLink(fromHost, from, target))
            return error;
        if (!replace)
            return symlink(target.c_str(), toHost.c_str()) == 0 ? 0 : errno;
        // A fresh name beside the destination, taken over by the link.
        const int fd = CreateTemporaryBeside(toHost, temp);
        if (fd < 0)
            return errno;
        close(fd);
        RemoveFile(temp);
        if (symlink(target.c_str(), temp.c_str()) != 0)
            return errno;
    } else {
        return ENOTSUP; // a device, pipe or socket holds nothing to keep
    }
    if (const int error = RenameFile(temp, toHost)) {
        RemoveFile(temp);
        return error;
    }
    return 0;
}

// Renames, also a read-only folder (a folder that moves to another parent must be
// writable, for its ".." entry), which keeps its permissions. 0 or an errno value.
int RenameKeepingMode(const std::string& fromHost, const struct stat& from,
                      const std::string& toHost) {
    int error = RenameFile(fromHost, toHost);
    if (error != EACCES || !S_ISDIR(from.st_mode) || (from.st_mode & S_IWUSR))
        return error;
    if (chmod(fromHost.c_str(), (from.st_mode & 07777) | S_IWUSR) != 0)
        return error;
    error = RenameFile(fromHost, toHost);
    chmod((error == 0 ? toHost : fromHost).c_str(), from.st_mode & 07777);
    return error;
}

int MoveInto(const std::string& fromHost, const std::string& toHost);

// Moves every entry of the folder `fromHost` into the existing folder `toHost`, then
// removes `fromHost` when that emptied it.
int MergeFolder(const std::string& fromHost, const std::string& toHost) {
    std::vector<std::string> names;
    {
        DirectoryListing listing;
        if (!listing.Open(fromHost))
            return errno;
        std::string_view name;
        EntryKind kind;
        while (listing.Next(name, kind))
            names.emplace_back(name);
    }
    ClearAttributes(fromHost); // its entries are taken out of it
    int first = 0;
    for (const std::string& name : names) {
        const int error = MoveInto(JoinHostPath(fromHost, name), JoinHostPath(toHost, name));
        if (error != 0 && first == 0)
            first = error;
    }
    if (first != 0)
        return first;
    return RemoveFolder(fromHost);
}

int MoveInto(const std::string& fromHost, const std::string& toHost) {
    struct stat from {};
    if (lstat(fromHost.c_str(), &from) != 0)
        return errno;
    struct stat there {};
    if (lstat(toHost.c_str(), &there) == 0) {
        if (!S_ISDIR(from.st_mode) || !S_ISDIR(there.st_mode))
            return EEXIST;
        // An empty folder gives way to the whole tree; one with entries takes it entry by
        // entry.
        if (RemoveFolder(toHost) != 0)
            return MergeFolder(fromHost, toHost);
    }
    const int error = RenameKeepingMode(fromHost, from, toHost);
    if (error != EXDEV)
        return error;
    if (!S_ISDIR(from.st_mode)) {
        if (const int copied = CopyTo(fromHost, toHost, false))
            return copied;
        return RemoveFile(fromHost);
    }
    if (mkdir(toHost.c_str(), 0700) != 0)
        return errno;
    const int merged = MergeFolder(fromHost, toHost);
    chmod(toHost.c_str(), from.st_mode & 07777);
    SetTimesOf(toHost, from);
    return merged;
}

} // namespace

int KeepAlongside(const std::string& fromHost, const std::string& toHost) {
    if (linkat(AT_FDCWD, fromHost.c_str(), AT_FDCWD, toHost.c_str(), 0) == 0)
        return 0;
    const int error = errno;
    if (error == EEXIST || error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG)
        return error;
    // Another file system, or one without hard links (or links refused for this file).
    return CopyTo(fromHost, toHost, false);
}

int MoveFileOver(const std::string& fromHost, const std::string& toHost) {
    const int error = RenameFile(fromHost, toHost);
    if (error != EXDEV)
        return error;
    if (const int copied = CopyTo(fromHost, toHost, true))
        return copied;
    RemoveFile(fromHost); // the file is in place; a copy left behind does no harm
    return 0;
}

int MoveTree(const std::string& fromHost, const std::string& toHost) {
    return MoveInto(fromHost, toHost);
}

} // namespace kortel::platform
