#include "platform/MovePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/FileOps.h"
#include "platform/HostFile.h"

namespace kortel::platform {

namespace {

constexpr std::size_t kCopyBlock = 256 * 1024;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int StatAt(const PathAt& at, struct stat& info) {
    return fstatat(at.folder.Fd(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// A folder of a PathAt, opened without following a link.
std::unique_ptr<OpenFolder> OpenAt(const PathAt& at) {
    const int fd = openat(at.folder.Fd(), at.name.c_str(), kFolderFlags);
    return fd < 0 ? nullptr : std::make_unique<OpenFolder>(fd, at.Host());
}

// A copy of a regular file in a fresh temporary file beside `to`, with the original's
// permissions and times, on the disk; its name in `temp`. 0 or an errno value (no
// temporary file left then).
int CopyFileBeside(const PathAt& from, const PathAt& to, std::string& temp) {
    HostFile in;
    if (!in.OpenIn(from.folder.Fd(), from.folder.Host(), from.name))
        return errno;
    const auto info = in.Info();
    if (!info)
        return errno;
    if (info->kind != EntryKind::File)
        return ENOTSUP;
    struct stat times {};
    HostFile out;
    if (!out.CreateIn(to.folder.Fd(), to.folder.Host(), to.name))
        return errno;
    temp = out.Name();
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
    if (error == 0 && StatAt(from, times) != 0)
        error = errno;
    if (error == 0 && (!out.Sync() || !out.SetPermissions(info->permissions) ||
                       !out.SetTimes(times.st_atim, times.st_mtim)))
        error = errno;
    if (!out.Close() && error == 0)
        error = errno;
    if (error != 0)
        unlinkat(to.folder.Fd(), temp.c_str(), 0);
    return error;
}

// A copy of a symbolic link under a fresh name beside `to`, in `temp`.
int CopyLinkBeside(const PathAt& from, const PathAt& to, std::string& temp) {
    char text[PATH_MAX];
    const ssize_t n = readlinkat(from.folder.Fd(), from.name.c_str(), text, sizeof text);
    if (n < 0)
        return errno;
    if (static_cast<std::size_t>(n) >= sizeof text)
        return ENAMETOOLONG;
    // A fresh name beside the destination, taken over by the link.
    const int fd = CreateTemporaryIn(to.folder.Fd(), to.name, temp);
    if (fd < 0)
        return errno;
    close(fd);
    unlinkat(to.folder.Fd(), temp.c_str(), 0);
    const std::string target(text, static_cast<std::size_t>(n));
    return symlinkat(target.c_str(), to.folder.Fd(), temp.c_str()) == 0 ? 0 : errno;
}

// Renames where nothing is at `to`; EEXIST otherwise.
int RenameNoReplace(const PathAt& from, const PathAt& to) {
    if (renameat2(from.folder.Fd(), from.name.c_str(), to.folder.Fd(), to.name.c_str(),
                  RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without it: a second name, which the host refuses where one is taken.
    if (linkat(from.folder.Fd(), from.name.c_str(), to.folder.Fd(), to.name.c_str(), 0) != 0)
        return errno;
    unlinkat(from.folder.Fd(), from.name.c_str(), 0);
    return 0;
}

// Copies a file or link to `to`: over what is there when `replace` is set, else only where
// nothing is there (EEXIST otherwise). 0 or an errno value.
int CopyTo(const PathAt& from, const PathAt& to, bool replace) {
    struct stat info {};
    if (const int error = StatAt(from, info))
        return error;
    std::string temp;
    int error = S_ISREG(info.st_mode)   ? CopyFileBeside(from, to, temp)
                : S_ISLNK(info.st_mode) ? CopyLinkBeside(from, to, temp)
                                        : ENOTSUP; // a device, pipe or socket holds nothing
    if (error != 0)
        return error;
    const PathAt copy{to.folder, temp};
    error = replace ? (renameat(to.folder.Fd(), temp.c_str(), to.folder.Fd(), to.name.c_str()) == 0
                           ? 0
                           : errno)
                    : RenameNoReplace(copy, to);
    if (error != 0)
        unlinkat(to.folder.Fd(), temp.c_str(), 0);
    return error;
}

// Renames, also a read-only folder (a folder that moves to another parent must be
// writable, for its ".." entry), which keeps its permissions. 0 or an errno value.
int RenameKeepingMode(const PathAt& from, const struct stat& info, const PathAt& to) {
    const auto rename = [&] {
        return renameat(from.folder.Fd(), from.name.c_str(), to.folder.Fd(), to.name.c_str()) == 0
                   ? 0
                   : errno;
    };
    int error = rename();
    if (error != EACCES || !S_ISDIR(info.st_mode) || (info.st_mode & S_IWUSR))
        return error;
    const auto folder = OpenAt(from); // the handle stays with the folder wherever it goes
    if (!folder || fchmod(folder->Fd(), (info.st_mode & 07777) | S_IWUSR) != 0)
        return error;
    error = rename();
    fchmod(folder->Fd(), info.st_mode & 07777);
    return error;
}

int MoveInto(const PathAt& from, const PathAt& to);

// Moves every entry of the folder `from` into the existing folder `to`, then removes
// `from` when that emptied it.
int MergeFolder(const PathAt& from, const PathAt& to) {
    const auto source = OpenAt(from);
    const auto destination = OpenAt(to);
    if (!source || !destination)
        return errno;
    std::vector<std::string> names;
    if (!ListFolder(*source, [&](std::string_view name) { names.emplace_back(name); }))
        return errno;
    struct stat info {};
    // Its entries are taken out of it.
    if (fstat(source->Fd(), &info) == 0 && !(info.st_mode & S_IWUSR))
        fchmod(source->Fd(), (info.st_mode & 07777) | S_IWUSR);
    int first = 0;
    for (const std::string& name : names) {
        const int error = MoveInto({*source, name}, {*destination, name});
        if (error != 0 && first == 0)
            first = error;
    }
    if (first != 0)
        return first;
    return RemoveFolderIn(from.folder.Fd(), from.name, from.Host());
}

int MoveInto(const PathAt& from, const PathAt& to) {
    struct stat info {};
    if (const int error = StatAt(from, info))
        return error;
    struct stat there {};
    if (StatAt(to, there) == 0) {
        if (!S_ISDIR(info.st_mode) || !S_ISDIR(there.st_mode))
            return EEXIST;
        // An empty folder gives way to the whole tree; one with entries takes it entry by
        // entry.
        if (RemoveFolderIn(to.folder.Fd(), to.name, to.Host()) != 0)
            return MergeFolder(from, to);
    }
    const int error = RenameKeepingMode(from, info, to);
    if (error != EXDEV)
        return error;
    if (!S_ISDIR(info.st_mode)) {
        if (const int copied = CopyTo(from, to, false))
            return copied;
        return RemoveFileIn(from.folder.Fd(), from.name, from.Host());
    }
    if (mkdirat(to.folder.Fd(), to.name.c_str(), 0700) != 0)
        return errno;
    const int merged = MergeFolder(from, to);
    if (const auto made = OpenAt(to)) {
        fchmod(made->Fd(), info.st_mode & 07777);
        const timespec times[2] = {info.st_atim, info.st_mtim};
        futimens(made->Fd(), times);
    }
    return merged;
}

} // namespace

int KeepAlongside(const PathAt& from, const PathAt& to) {
    if (linkat(from.folder.Fd(), from.name.c_str(), to.folder.Fd(), to.name.c_str(), 0) == 0)
        return 0;
    const int error = errno;
    if (error == EEXIST || error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG)
        return error;
    // Another file system, or one without hard links (or links refused for this file).
    return CopyTo(from, to, false);
}

int MoveFileOver(const PathAt& from, const PathAt& to) {
    if (renameat(from.folder.Fd(), from.name.c_str(), to.folder.Fd(), to.name.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    if (const int copied = CopyTo(from, to, true))
        return copied;
    // The file is in place; a copy left behind does no harm.
    RemoveFileIn(from.folder.Fd(), from.name, from.Host());
    return 0;
}

int MoveTree(const PathAt& from, const PathAt& to) {
    return MoveInto(from, to);
}

} // namespace kortel::platform
