#pragma once

#include <string>

#include "platform/FolderWalk.h"

// Moving files and folder trees to another place, as the backups that let a Synchronize be
// undone need it: one rename where both places lie on one file system, and across file
// systems a copy (contents, permissions and times; a symbolic link as a link) that reaches
// the disk before the original goes. Every place is a name in an open folder, and no link
// is ever followed: a link moves as a link. Copies are read and written through HostFile,
// so the file fault seam of FileOps.h applies to them.
namespace kortel::platform {

// A name in an open folder.
struct PathAt {
    const OpenFolder& folder;
    std::string name;

    std::string Host() const { return folder.HostOf(name); }
};

// Gives the file or symbolic link `from` a second place `to` (which must not exist) and
// leaves it where it is: a hard link where the file system allows one, else a copy. So a
// rename over `from` afterwards leaves the old file only at `to`. 0 or an errno value
// (nothing is left at `to` then).
int KeepAlongside(const PathAt& from, const PathAt& to);

// Moves a file or symbolic link over `to`, replacing a file or link there in one step: a
// rename, else a copy beside `to` renamed over it, and then the original removed. 0 or an
// errno value (then `to` is as it was).
int MoveFileOver(const PathAt& from, const PathAt& to);

// Moves a file, link or folder tree to `to`. Where nothing is at `to` (or an empty folder,
// which it replaces), one rename; across file systems entry by entry, each file copied and
// then removed, each folder removed once emptied. Where a folder with entries is there,
// the tree is merged into it, and an entry whose name is taken there by a file or link is
// left where it was (never replaced). 0 when everything moved, else an errno value
// (EEXIST: entries were left because their names were taken); what moved before a failure
// stays moved.
int MoveTree(const PathAt& from, const PathAt& to);

} // namespace kortel::platform
