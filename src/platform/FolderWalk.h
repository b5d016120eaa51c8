#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Walking down from a folder one level at a time by open folder handles, so that what is
// checked is what is used: each level is opened from the handle of the one before, without
// following a symbolic link unless its owner is trusted, and files are then made, renamed
// and removed through the handle of their folder. A link another account planted in a
// folder both may write never leads a restored file, or an undo, somewhere else.
namespace kortel::platform {

// An open folder and the host path it was reached by (for messages, the file fault seam of
// FileOps.h and the undo journal). Shared by the jobs that write into it; closed when the
// last holder lets it go.
class OpenFolder {
public:
    // Takes over an open folder descriptor.
    OpenFolder(int fd, std::string host) : fd_(fd), host_(std::move(host)) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int Fd() const { return fd_; }
    const std::string& Host() const { return host_; }
    // The host path of an entry of the folder.
    std::string HostOf(std::string_view name) const;

private:
    int fd_;
    std::string host_;
};
using FolderHandle = std::shared_ptr<const OpenFolder>;

// Opens a folder by its host path, links on the way followed: the folders the user and the
// configuration name (the restore folder, the folders a configuration packs). Nothing, with
// `error` set, when it is no folder or cannot be opened.
FolderHandle OpenFolderPath(const std::string& host, int& error);

// Which symbolic links a walk follows.
enum class LinkRule {
    TrustedOwners, // this user's own and root's (IsTrustedLinkOwner of Accounts.h)
    None,          // none (the program's own folders hold no link on the way)
};

// Why a walk stopped.
struct WalkStop {
    int error = 0;    // an errno value
    std::string link; // a link the rule does not follow (its host path); error is ELOOP then

    bool AtUntrustedLink() const { return !link.empty(); }
};

// Told before a walk makes a missing folder `name` in `parent`; a non-zero errno value
// stops the walk without making it.
using BeforeMaking = std::function<int(const OpenFolder& parent, const std::string& name)>;

struct WalkOptions {
    LinkRule links = LinkRule::TrustedOwners;
    bool make = false;         // make missing levels (0777 less the umask)
    BeforeMaking beforeMaking; // when making
};

// The folder `name` in `folder`: a real folder, or a link the rule follows, whose text is
// walked level by level by the same rule (nothing is made inside it, and 40 links at most
// are followed). Nothing, with `stop` set, when the level is missing (ENOENT, unless it is
// made), no folder (ENOTDIR), a link the rule does not follow, or cannot be opened.
FolderHandle OpenLevel(const FolderHandle& folder, std::string_view name,
                       const WalkOptions& options, WalkStop& stop);

// The levels below `folder`, each by OpenLevel; `folder` itself for no levels.
FolderHandle WalkLevels(FolderHandle folder, std::span<const std::string> levels,
                        const WalkOptions& options, WalkStop& stop);

// Calls `each` with the names in an open folder other than "." and ".."; false with errno
// when it cannot be read.
bool ListFolder(const OpenFolder& folder, const std::function<void(std::string_view name)>& each);

// Removes the entry `name` of an open folder when it is a temporary file of ours that a
// killed run left (FileOps.h: IsLeftoverTemporary), a file of this user's: nobody will
// finish or rename it. True when the name was one and is gone.
bool RemoveIfLeftover(const OpenFolder& folder, std::string_view name);

// Removes every such file of an open folder.
void RemoveLeftovers(const OpenFolder& folder);

// Renames an entry of an open folder over another of the same folder, in one step; 0 or
// an errno value.
int RenameIn(const OpenFolder& folder, const std::string& from, const std::string& to);

// Makes the entries made and renamed in an open folder reach the disk; 0 or an errno value.
int SyncFolder(const OpenFolder& folder);

} // namespace kortel::platform
