#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchivePacking.h"
#include "archive/ArchiveUnpacking.h"

// The archive sets: for every configuration and user a fixed family of zip archives and
// manifests in the workspace folder, and their names. The packing and unpacking of one
// archive are in ArchivePacking.h and ArchiveUnpacking.h.
namespace kortel {

// The five kinds of archive of a set.
enum class ArchiveSet { DirMyDoc, DirAll, FilesMyDoc, FilesAll, Files };

// configuration + "_" + user + "_" ("Work_Ivan_").
std::string SetPrefix(const std::string& configurationName, const std::string& userName);

// The workspace folder with exactly one trailing backslash followed by the set prefix; the
// bare set prefix when the folder is empty.
std::string LocalSetPrefix(const std::string& workspaceFolder, const std::string& setPrefix);

// True when the file name (its folder, if any, is ignored) is the set prefix followed by a
// member name: "DirMyDoc.zip", "FilesMyDoc.zip", "DirAll.ini", "FilesAll.ini", "Files.ini",
// or "DirAll_", "FilesAll_", "Files_" with a one-character key and ".zip". Letter case is
// ignored, as the workspace file system does.
bool IsSetMember(std::string_view fileName, std::string_view setPrefix);

// The member names as Save writes them: "DirMyDoc.zip", "DirAll_" + key + ".zip", ...; the
// key is ignored for DirMyDoc and FilesMyDoc.
std::string ArchiveMemberName(ArchiveSet kind, const std::string& key = {});
// "DirAll.ini", "FilesAll.ini", "Files.ini"; nothing for DirMyDoc and FilesMyDoc.
std::optional<std::string> ManifestMemberName(ArchiveSet kind);

// The drive key of an item: its first character ("" for an empty item).
std::string DriveKeyOf(std::string_view item);
// True when two keys are the same after upper-casing (UpCaseChar).
bool SameDriveKey(std::string_view a, std::string_view b);
// The distinct keys of a ";" list in the order of first appearance, each spelled as in the
// item where it first appears; empty items are skipped. "c:\A;D:\B;C:\C" gives c and D.
std::vector<std::string> DriveKeys(std::string_view itemList);

// Writes a manifest: one key per line, Windows-1251, CR LF.
void WriteManifest(const std::string& path, const std::vector<std::string>& keys);
// Reads a manifest: lines ended by CR LF, LF or CR; empty lines are skipped.
std::vector<std::string> ReadManifest(const std::string& path);

} // namespace kortel
