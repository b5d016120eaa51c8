#pragma once

#include <functional>
#include <string>

// Folder operations on logical paths; a relative path is taken against the logical
// current folder.
namespace kortel {

// Removes the folder and everything in it, read-only and hidden entries included, in the
// order the host lists them. A symbolic link inside the tree is removed as a link; what it
// points at is never touched. Stops at the first entry that cannot be removed and gives
// false; what was removed by then stays removed. True when the folder itself is gone.
// Afterwards the logical current folder is the removed folder's parent, or after a
// failure the folder in which it happened. `pass`, when given, lets pending window messages
// run every 40 ms or so while a large tree goes.
bool DeleteFolderTree(const std::string& folder, const std::function<void()>& pass = {});

// The same removal for a folder given by its host path, for the program's own folders
// (the backups of old Synchronize runs). It leaves the logical current folder alone, so it
// may run on a thread of its own while the program works on; a link named by `hostFolder`
// is no folder and stays.
bool DeleteHostFolderTree(const std::string& hostFolder, const std::function<void()>& pass = {});

// Deletes a file (not a folder) after clearing its read-only attribute. A missing file
// is no error; a failed deletion is not reported.
void DeleteFileForced(const std::string& file);

// Creates every missing level of a folder path. True when every level exists afterwards;
// false for an empty path, a network path ("\\server\share") or a level that cannot be
// created (the levels made before it stay).
bool CreateFolderPath(const std::string& folder);

} // namespace kortel
