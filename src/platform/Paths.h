#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Logical paths: the program's records and files hold paths in the form the program was
// designed with — backslashes, drive letters ("C:\Work\a.txt"), relative names resolved
// against a logical current folder. This layer maps them onto this computer's folders
// through a drive map (letter -> host folder; by default C: -> "/").
namespace kortel::platform {

struct DriveMapping {
    char letter;          // upper-case Latin letter
    std::string hostRoot; // absolute host folder, no trailing "/" except for "/" itself
};

// Replaces the drive map (tests map C:, D:, E: into a sandbox). Letters are upper-cased.
// An empty map goes back to the default one.
void SetDriveMap(std::vector<DriveMapping> drives);

// The drive map in use: the one set, else "C:" -> "/" and the drives of the settings store.
std::vector<DriveMapping> DriveMap();

// Maps a drive letter (not C:) to an absolute host folder in the user's settings store, and
// in the map in use at once. False for C:, a letter that is no Latin letter, a folder that
// is not absolute, or a store that cannot be written.
bool StoreDriveMapping(char letter, const std::string& hostRoot);

// Removes a drive letter (not C:) from the settings store and from the map in use. False
// when the store cannot be changed.
bool RemoveDriveMapping(char letter);

// The logical current folder, with one trailing backslash ("C:\" at start: the logical
// form of the process's working folder). The process's own working folder never changes.
std::string CurrentFolder();

// Makes an existing folder the logical current folder; false when it is no folder.
bool SetCurrentFolder(std::string_view logicalPath);

// The absolute logical form of a path: relative names are resolved against the current
// folder, "\x" against its drive, "/" is taken as "\", "." and ".." are folded. A network
// path ("\\server\share") stays as it is. No file system access.
std::string AbsoluteLogical(std::string_view logicalPath);

// True for "\\server\share..." paths, which name no folder on this host.
bool IsNetworkPath(std::string_view logicalPath);

// The parts of a path between its separators (backslashes in a logical path, "/" in a
// host path), as views into it; empty parts, from a leading, trailing or doubled
// separator, are left out. "." and ".." are parts like any other.
std::vector<std::string_view> SplitPath(std::string_view path, char separator = '\\');

// The host path of a logical path: nothing for a network path or an unmapped drive. A
// component missing in its exact spelling is looked up without regard to letter case
// (Latin and Cyrillic), as on the original file system; missing ones keep their spelling.
std::optional<std::string> HostPath(std::string_view logicalPath);

// The logical form of an absolute host path, through the drive with the longest matching
// root; nothing when no drive covers it.
std::optional<std::string> LogicalPath(std::string_view hostPath);

// The logical path in the spelling found on disk (the result of HostPath mapped back).
std::string CanonicalLogical(std::string_view logicalPath);

// Creates every missing level of a logical folder path (trailing backslashes ignored),
// new levels spelled as given. True when every level exists afterwards; false for an empty
// path, a network path or a level that cannot be created (the levels made before it stay).
bool CreateMissingFolders(std::string_view logicalFolder);

// File attributes in the original program's sense.
bool FileExists(std::string_view logicalPath);   // a file, not a folder
bool FolderExists(std::string_view logicalPath); // a folder
bool IsReadOnly(const std::string& hostPath);    // no owner write permission
bool IsHiddenName(std::string_view name);        // a leading dot
// Clears read-only (adds the owner's write permission); hidden, system and archive have
// no equivalent here. False when the file does not exist or cannot be changed.
bool ClearAttributes(const std::string& hostPath);

// The program's own folder (of the running executable), logical, one trailing backslash.
// Tests may set it.
std::string ExecutableFolder();
std::string ExecutablePath();
void SetExecutablePathForTesting(std::string logicalPath);

} // namespace kortel::platform
