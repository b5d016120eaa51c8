#pragma once

#include <string>

// Moving files and folder trees to another place, as the backups that let a Synchronize be
// undone need it: one rename where both places lie on one file system, and across file
// systems a copy (contents, permissions and times; a symbolic link as a link) that reaches
// the disk before the original goes. Copies are read and written through HostFile, so the
// file fault seam of FileOps.h applies to them.
namespace kortel::platform {

// Gives the file or symbolic link `fromHost` a second place `toHost` (which must not
// exist) and leaves it where it is: a hard link where the file system allows one, else a
// copy. So a rename over `fromHost` afterwards leaves the old file only at `toHost`. 0 or
// an errno value (nothing is left at `toHost` then).
int KeepAlongside(const std::string& fromHost, const std::string& toHost);

// Moves a file or symbolic link over `toHost`, replacing a file or link there in one step:
// a rename, else a copy beside `toHost` renamed over it, and then the original removed.
// 0 or an errno value (then `toHost` is as it was).
int MoveFileOver(const std::string& fromHost, const std::string& toHost);

// Moves a file, link or folder tree to `toHost`, whose parent exists. Where nothing is at
// `toHost` (or an empty folder, which it replaces), one rename; across file systems entry
// by entry, each file copied and then removed, each folder removed once emptied. Where a
// folder with entries is there, the tree is merged into it, and an entry whose name is
// taken there by a file is left where it was (never replaced). 0 when everything moved,
// else an errno value (EEXIST: entries were left because their names were taken); what
// moved before a failure stays moved.
int MoveTree(const std::string& fromHost, const std::string& toHost);

} // namespace kortel::platform
