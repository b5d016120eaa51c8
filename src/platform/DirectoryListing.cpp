/*
 * Walks a folder through a DIR stream that the object owns and closes. Open starts from a path and
 * OpenChild from the descriptor of a parent listing, so a descent does not resolve the whole path
 * again. Next then yields entries with their kinds, and LinkTarget looks behind those reported as
 * links. Either open call first closes what was open before.
 */
#include "platform/DirectoryListing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kortel::platform {

namespace {

EntryKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

// Takes over the descriptor: the stream owns it on success, and it is closed here on failure. That
// close may change errno, so the cause is saved around it.
DIR* ListingOf(int fd) {
    if (fd < 0)
        return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return dir;
}

} // namespace

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
    if (this != &other) {
        Close();
        dir_ = other.dir_;
        other.dir_ = nullptr;
    }
    return *this;
}

bool DirectoryListing::Open(const std::string& hostPath) {
    Close();
    dir_ = ListingOf(open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir_ != nullptr;
}

bool DirectoryListing::OpenChild(const DirectoryListing& parent, const char* name, Links links) {
    // Closing comes before the parent is checked, so a listing passed as its own parent ends up
    // closed, with EBADF.
    Close();
    if (!parent.dir_) {
        errno = EBADF;
        return false;
    }
    const int noFollow = links == Links::Follow ? 0 : O_NOFOLLOW;
    dir_ =
        ListingOf(openat(dirfd(parent.dir_), name, O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC));
    return dir_ != nullptr;
}

std::optional<FileIdentity> DirectoryListing::Identity() const {
    struct stat info {};
    if (!dir_ || fstat(dirfd(dir_), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

void DirectoryListing::Close() {
    if (dir_) {
        closedir(dir_);
        dir_ = nullptr;
    }
}

bool DirectoryListing::Next(std::string_view& name, EntryKind& kind) {
    if (!dir_)
        return false;
    while (const dirent* entry = readdir(dir_)) {
        const char* n = entry->d_name;
        // Only the exact names "." and ".." are skipped; ".git" and "..." fail the tests on the
        // second or third character and are reported.
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        name = n;
        switch (entry->d_type) {
        case DT_REG:
            kind = EntryKind::File;
            break;
        case DT_DIR:
            kind = EntryKind::Folder;
            break;
        case DT_LNK:
            kind = EntryKind::Link;
            break;
        case DT_UNKNOWN: {
            // Some file systems do not tell the kind in the listing.
            struct stat info {};
            // Not following links here keeps the answer the same as d_type would give: a link is a
            // Link, whatever it points at.
            kind = fstatat(dirfd(dir_), n, &info, AT_SYMLINK_NOFOLLOW) == 0
                       ? KindOfMode(info.st_mode)
                       : EntryKind::Other;
            break;
        }
        default:
            kind = EntryKind::Other;
            break;
        }
        return true;
    }
    return false;
}

EntryKind DirectoryListing::LinkTarget(const char* name) const {
    struct stat info {};
    // Flags of 0 make fstatat follow the link through to its end; a link that points nowhere fails
    // and gives Other.
    if (!dir_ || fstatat(dirfd(dir_), name, &info, 0) != 0)
        return EntryKind::Other;
    const EntryKind kind = KindOfMode(info.st_mode);
    return kind == EntryKind::Link ? EntryKind::Other : kind;
}

} // namespace kortel::platform
