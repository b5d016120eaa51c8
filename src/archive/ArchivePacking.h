#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/FilePlacement.h"
#include "settings/UserInterface.h"

// Packing files into one archive of a set and unpacking or checking one, with the names
// stored inside the archives and the user's boxes for passwords and file errors.
namespace kortel {

// The name a file is stored under: its path below the entry root; else, on another drive
// or outside the root, the path without its drive (or without the server and share of a
// network path); with the leading separators dropped and "/" between folders. An empty
// entry root means the root of the file's own drive.
std::string EntryName(const std::string& filePath, const std::string& entryRoot);

// Packs files into one archive, created afresh (an existing file of that name is deleted
// first). After each file the progress position is set to the number of files handled so
// far and pending window messages run, and they run every 40 ms or so inside a large file
// too. A file that cannot be read brings up the file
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
// entry). A wrong password passes the one-byte check now and then: until an entry has
// decrypted with the current password and passed its CRC, an encrypted entry whose
// content does not check out brings up the prompt again, and nothing is written for it. A
// file that cannot be written brings up the file error box. An entry whose name leads
// outside the restore folder is never written: the refused names are told in one message
// at the end. A missing archive, damaged data or Abort throw Error; the entries before the
// damaged one stay restored. After each entry pending window messages run, and every
// 40 ms or so inside a large entry too; `progress`, when given, gets the number of
// entries handled. `placement`, when given, puts each file in place and hears of each
// folder made (in place of the rename).
struct UnpackResult {
    int entriesSkipped = 0; // entries not restored because their password prompt was cancelled
};
UnpackResult UnpackArchive(const std::string& archivePath, const std::string& password,
                           const std::string& restoreFolder, UserInterface& ui,
                           const std::function<void(int)>& progress = {},
                           FilePlacement* placement = nullptr);

// Reads every entry of an archive through to its end and writes nothing: each is decrypted
// with the password (one that does not fit brings up the password prompt as unpacking
// does, the CRC rule included; a typed password stays for the rest of the archive) and
// its CRC is checked. Pending window messages run as while unpacking.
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
