/*
 * Opens folders level by level from descriptors, and lists, cleans, renames in and syncs the
 * folders so opened. WalkLevels calls OpenLevel for each name, which runs a Walker: a plain folder
 * opens at once, while a link goes through the owner check and has its text walked by the same
 * steps. Failures inside the walk travel as an empty descriptor, with the reason in the caller's
 * WalkStop.
 */
#include "platform/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/Accounts.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/HostFolders.h"

namespace kortel::platform {

namespace {

constexpr int kLinksFollowed = 40; // as the kernel's own limit
// With O_NOFOLLOW and O_DIRECTORY a link fails to open instead of leading elsewhere; Level takes
// that failure as the sign to look closer.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One open descriptor, closed unless released.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // The old descriptor moves into `other` and is closed when that is destroyed: in Follow,
        // the folder just left closes at the end of each round.
        std::swap(fd_, other.fd_);
        return *this;
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Lives for one OpenLevel call. Level, Link and Follow call each other for links within links and
// share `linksLeft`, so even links that point in a circle come to an end.
struct Walker {
    const WalkOptions& options;
    WalkStop& stop;
    int linksLeft = kLinksFollowed;

    Fd Fail(int error) {
        stop.error = error;
        return Fd();
    }

    // The folder `name` in the open folder `parent` (reached as `parentHost`).
    Fd Level(int parent, const std::string& parentHost, const std::string& name, bool make) {
        // Only a single name may pass: a slash or ".." would let one level reach beyond the folder
        // it is opened in.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return Fail(EINVAL);
        // The first round may find the folder missing and make it; the second opens it with the
        // same flags, so that whatever took the name meanwhile is checked like any other entry.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Fd fd(openat(parent, name.c_str(), kFolderFlags));
            if (fd.Get() >= 0)
                return fd;
            if (errno == ELOOP || errno == ENOTDIR)
                return Link(parent, parentHost, name);
            if (errno != ENOENT || !make)
                return Fail(errno);
            if (options.beforeMaking) {
                // OpenFolder closes its descriptor when it ends, so it gets a duplicate; `parent`
                // still belongs to the caller.
                const OpenFolder view(dup(parent), parentHost);
                if (const int error = options.beforeMaking(view, name))
                    return Fail(error);
            }
            // Another process may make the same folder meanwhile.
            if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
                return Fail(errno);
        }
        return Fail(ENOENT);
    }

    // The entry `name`, which is no folder: a link is followed when the rule allows it, its
    // owner and its text read from the link itself.
    Fd Link(int parent, const std::string& parentHost, const std::string& name) {
        // O_PATH with O_NOFOLLOW gives a handle on the link itself. Owner and text are both read
        // through it, so replacing the name in between cannot pair one link's owner with another's
        // text.
        Fd link(openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (link.Get() < 0 || fstat(link.Get(), &info) != 0)
            return Fail(errno);
        if (!S_ISLNK(info.st_mode))
            return Fail(ENOTDIR);
        if (options.links == LinkRule::None || !IsTrustedLinkOwner(info.st_uid)) {
            // Set for a refused link only, which is how AtUntrustedLink tells this ELOOP from the
            // one for too many links below.
            stop.link = JoinHostPath(parentHost, name);
            return Fail(ELOOP);
        }
        // The 40th link brings the count to 0 and is followed; the 41st brings it to -1 and fails.
        if (--linksLeft < 0)
            return Fail(ELOOP);
        char text[PATH_MAX];
        // An empty path makes readlinkat read the link the descriptor stands for. The text gets no
        // terminating zero, so its size goes along with it.
        const ssize_t size = readlinkat(link.Get(), "", text, sizeof text);
        if (size < 0)
            return Fail(errno);
        // A full buffer cannot be told from a text that was cut short, so it counts as too long.
        if (static_cast<std::size_t>(size) >= sizeof text)
            return Fail(ENAMETOOLONG);
        return Follow(parent, parentHost, std::string_view(text, static_cast<std::size_t>(size)));
    }

    // Walks a link's text from the folder that holds the link; nothing is made on the way.
    Fd Follow(int parent, const std::string& parentHost, std::string_view text) {
        const bool absolute = !text.empty() && text[0] == '/';
        Fd current(absolute ? open("/", kFolderFlags) : dup(parent));
        std::string host = absolute ? "/" : parentHost;
        if (current.Get() < 0)
            return Fail(errno);
        // Takes one part per round: "a//../b/" gives "a", an empty part that is skipped, ".." and
        // "b", and the last slash leaves nothing more to read.
        while (!text.empty()) {
            const std::size_t slash = text.find('/');
            const std::string part(text.substr(0, slash));
            text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            // Level refuses "..", so it is opened here from the current handle, which gives the
            // real parent of the folder reached even when a link led there.
            Fd next = part == ".." ? Fd(openat(current.Get(), "..", kFolderFlags))
                                   : Level(current.Get(), host, part, false);
            // Level has already filled `stop`, so its failure is only passed on; a failed ".."
            // still has to be recorded.
            if (next.Get() < 0)
                return part == ".." ? Fail(errno) : Fd();
            current = std::move(next);
            host = JoinHostPath(host, part);
        }
        return current;
    }
};

} // namespace

OpenFolder::~OpenFolder() {
    // The descriptor may be negative, as when the dup for a `beforeMaking` view failed.
    if (fd_ >= 0)
        close(fd_);
}

std::string OpenFolder::HostOf(std::string_view name) const {
    return JoinHostPath(host_, name);
}

FolderHandle OpenFolderPath(const std::string& host, int& error) {
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::make_shared<const OpenFolder>(fd, host);
}

FolderHandle OpenLevel(const FolderHandle& folder, std::string_view name,
                       const WalkOptions& options, WalkStop& stop) {
    Walker walker{options, stop};
    const std::string level(name);
    // The new handle keeps the path it was asked for, the folder's path plus `name`, even when a
    // link led somewhere else.
    Fd fd = walker.Level(folder->Fd(), folder->Host(), level, options.make);
    if (fd.Get() < 0)
        return nullptr;
    return std::make_shared<const OpenFolder>(fd.Release(), folder->HostOf(level));
}

FolderHandle WalkLevels(FolderHandle folder, std::span<const std::string> levels,
                        const WalkOptions& options, WalkStop& stop) {
    for (const std::string& level : levels) {
        // Assigning lets go of the level before, which closes unless someone else holds it.
        // Folders made before a later level fails stay.
        folder = OpenLevel(folder, level, options, stop);
        if (!folder)
            return nullptr;
    }
    return folder;
}

bool ListFolder(const OpenFolder& folder, const std::function<void(std::string_view name)>& each) {
    // Opened anew instead of duplicated: a duplicate would share its read position with the
    // folder's own descriptor, and a second listing would start where the first ended. Once
    // fdopendir succeeds, closedir closes it.
    const int fd = openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        // Kept aside because close may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        return false;
    }
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared again after each entry, since `each` may have left a value in it.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            each(name);
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

bool RemoveIfLeftover(const OpenFolder& folder, std::string_view name) {
    if (!IsLeftoverTemporary(name))
        return false;
    // The name alone proves nothing, as anyone who may write here can choose it; the entry must
    // also be a file of this user.
    const auto info = InspectIn(folder.Fd(), name);
    if (!info || info->kind != EntryKind::File || !IsUsersOwn(info->owner))
        return false;
    return RemoveFileIn(folder.Fd(), name, folder.HostOf(name)) == 0;
}

void RemoveLeftovers(const OpenFolder& folder) {
    // Names are gathered first and removed afterwards, so the folder does not change while it is
    // being read. If the listing fails midway, those found so far are still removed.
    std::vector<std::string> names;
    ListFolder(folder, [&](std::string_view name) {
        if (IsLeftoverTemporary(name))
            names.emplace_back(name);
    });
    for (const std::string& name : names)
        RemoveIfLeftover(folder, name);
}

int RenameIn(const OpenFolder& folder, const std::string& from, const std::string& to) {
    return renameat(folder.Fd(), from.c_str(), folder.Fd(), to.c_str()) == 0 ? 0 : errno;
}

int SyncFolder(const OpenFolder& folder) {
    // Covers the folder's entries; the bytes of the files in it need a sync of their own.
    return fsync(folder.Fd()) == 0 ? 0 : errno;
}

} // namespace kortel::platform
