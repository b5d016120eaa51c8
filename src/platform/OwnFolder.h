#pragma once

#include <string>

#include "platform/FolderWalk.h"

// Folders of this user alone: the folders that hold the backups of Synchronize, which an
// undo acts on only when nobody else could have put anything in them.
namespace kortel::platform {

// Makes a folder of this user alone (mode 0700), also in a folder that others may write,
// such as /var/tmp, or accepts one that is there already when it is a real folder (no link)
// that this user owns and nobody else may write; one others may still read or enter (an
// older version made its folders 0755) is narrowed to 0700. 0, or an errno value (EPERM for
// a folder that fails the test).
int MakeOwnFolder(const std::string& hostPath);

// Opens a folder that must be this user's alone (a real folder this user owns, no
// permission for group or others), never through a link: by its host path (the last level
// is not followed), or as `name` in an open folder. Nothing, with `error` set: ENOENT when
// it is missing, EPERM when it fails the test.
FolderHandle OpenOwnFolder(const std::string& hostPath, int& error);
FolderHandle OpenOwnFolderIn(const OpenFolder& parent, const std::string& name, int& error);

} // namespace kortel::platform
