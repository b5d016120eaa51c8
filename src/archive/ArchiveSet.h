#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/UserInterface.h"

// The archive sets: for every configuration and user a fixed family of zip archives and
// manifests in the workspace folder, their names, the names stored inside them, and the
// packing and unpacking of one archive.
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

// The name a file is stored under: its path below the entry root; else, on another drive
// or outside the root, the path without its drive (or without the server and share of a
// network path); with the leading separators dropped and "/" between folders. An empty
// entry root means the root of the file's own drive.
std::string EntryName(const std::string& filePath, const std::string& entryRoot);

// Packs files into one archive, created afresh (an existing file of that name is deleted
// first). After each file the progress position is set to the number of files handled so
// far and pending window messages run. A file that cannot be read brings up the file
// error box (Abort, Retry, Ignore); Abort, a write failure and an archive past the classic
// zip limits throw Error, and the unfinished archive is removed.
class ArchivePacker {
public:
    ArchivePacker(const std::string& archivePath, const std::string& password, UserInterface& ui);
    ~ArchivePacker();
    ArchivePacker(const ArchivePacker&) = delete;
    ArchivePacker& operator=(const ArchivePacker&) = delete;

    // Adds files (logical paths) under their entry names (EntryName with entryRoot). A
    // file whose entry name is already in the archive is stored once. Folders and other
    // things that are not files are passed over.
    void Add(const std::vector<std::string>& files, const std::string& entryRoot);
    // Writes the central directory and closes the archive.
    void Close();
    // Files handled so far (written or passed over).
    int FilesHandled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Creates the archive afresh and adds the files in order (ArchivePacker).
void PackArchive(const std::string& archivePath, const std::string& password,
                 const std::vector<std::string>& files, const std::string& entryRoot,
                 UserInterface& ui);

// Extracts every entry of an archive below the restore folder: missing folders are
// created, existing files are replaced (read-only ones too), the stored read-only
// attribute and time are applied. Each file is written beside its target and renamed over
// it only when its CRC checked out. An entry whose password does not fit brings up the
// password prompt (a typed password stays for the rest of the archive; Cancel skips the
// entry). A file that cannot be written brings up the file error box. An entry whose name
// leads outside the restore folder is never written: the refused names are told in one
// message at the end. A missing archive, damaged data or Abort throw Error; the entries
// before the damaged one stay restored. After each entry pending window messages run and
// `progress`, when given, gets the number of entries handled.
struct UnpackResult {
    int entriesSkipped = 0; // entries not restored because their password prompt was cancelled
};
UnpackResult UnpackArchive(const std::string& archivePath, const std::string& password,
                           const std::string& restoreFolder, UserInterface& ui,
                           const std::function<void(int)>& progress = {});

// Reads every entry of an archive through to its end and writes nothing: each is decrypted
// with the password (one that does not fit brings up the password prompt as unpacking
// does; a typed password stays for the rest of the archive) and its CRC is checked.
// `intact` only when every entry passed; `password` is the password that opened them (the
// typed one when the prompt was answered), so that unpacking with it asks nothing again.
// A cancelled prompt, damaged data or an archive that cannot be read give intact = false;
// a missing archive throws Error.
struct ArchiveCheck {
    bool intact = false;
    std::string password;
};
ArchiveCheck CheckArchive(const std::string& archivePath, const std::string& password,
                          UserInterface& ui);

} // namespace kortel
