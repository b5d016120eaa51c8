#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/PackedEntries.h"
#include "archive/ZipEncryption.h"
#include "archive/ZipOutput.h"
#include "platform/FileStamp.h"
#include "settings/UserInterface.h"

// Packing files into one archive of a set, with the names stored inside the archives and
// the user's box for file errors. Unpacking is in ArchiveUnpacking.h.
namespace kortel {

// The name a file is stored under: its path below the entry root; else, on another drive
// or outside the root, the path without its drive (or without the server and share of a
// network path); with the leading separators dropped and "/" between folders. An empty
// entry root means the root of the file's own drive.
std::string EntryName(const std::string& filePath, const std::string& entryRoot);

// A file as a Save looks at it once: its host path and stamp, taken by the one look that
// finds it, serve the bytes to pack, the check for unchanged archives and the packing (a
// file packed after it was looked at is taken for what it was then, as if the Save had been
// that much earlier).
struct SourceLook {
    std::string host;                         // empty when this computer has no such file
    std::optional<platform::FileStamp> stamp; // of a regular file, links followed
};

// Looks at files given by their logical paths, each folder's host form looked up once.
class SourceLooker {
public:
    SourceLook LookAt(const std::string& logical);

private:
    std::unordered_map<std::string, std::optional<std::string>> folders_;
};

// Packs files into one archive, created afresh (an existing file of that name is deleted
// first). After each file pending window messages run, and they run every 40 ms or so inside
// a large file too; `onBytes`, where given, hears of the files' bytes as they go into the
// archive (ZipWriter's onBytes). A file that cannot be read brings up the file
// error box (Abort, Retry, Ignore); Abort and a write failure throw Error, and the
// unfinished archive is removed. Files and archives of any size and number are packed.
class ArchivePacker {
public:
    // With a password the entries are encrypted by `encryption`: the traditional method
    // takes the password's Windows-1251 form where it has one (PasswordForms.h), AES UTF-8.
    // `reuse`: an earlier archive of these files whose unchanged entries are copied as they
    // stand; `recordPacked`: keep what each entry is packed from (TakePacked).
    ArchivePacker(const std::string& archivePath, const std::string& password, UserInterface& ui,
                  zip::EncryptionMethod encryption = zip::EncryptionMethod::Traditional,
                  std::function<void(std::uint64_t bytes)> onBytes = {},
                  std::shared_ptr<const zip::ReusableEntries> reuse = {},
                  bool recordPacked = false);
    ~ArchivePacker();
    ArchivePacker(const ArchivePacker&) = delete;
    ArchivePacker& operator=(const ArchivePacker&) = delete;

    // Adds files (logical paths) under their entry names (EntryName with entryRoot). A
    // file whose entry name is already in the archive is stored once. Folders and other
    // things that are not files are passed over.
    void Add(const std::vector<std::string>& files, const std::string& entryRoot);
    // The same with the looks taken at the files before, one for each file in order.
    void Add(const std::vector<std::string>& files, std::vector<SourceLook> looks,
             const std::string& entryRoot);
    // Writes the central directory and closes the archive: its size and digest.
    zip::WrittenArchive Close();
    // Files handled so far (written or passed over).
    int FilesHandled() const;
    // Once closed: what each entry was packed from (ZipWriter::TakePacked).
    zip::PackedArchive TakePacked();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether the archive `packed` describes would come out of packing these files again
// exactly as it is: the same entries in the same order, each file unchanged since it was
// packed (zip::SamePackedSource), and nothing else. Goes by the looks taken at the files, one
// for each in order, reads none; afterFile, when given, is called after each.
bool PackedArchiveHolds(const zip::PackedArchive& packed, const std::vector<std::string>& files,
                        const std::vector<SourceLook>& looks, const std::string& entryRoot,
                        const std::function<void()>& afterFile = {});

// The entries of an earlier archive (host path; displayName names it in errors) that a new
// one packed with this password and encryption may copy: nothing when the record's kind of
// encryption is not the one asked for now, or when the password is not the one its entries
// were encrypted with (one entry with content is decrypted and its CRC checked), or when the
// archive cannot be read. The caller has checked that the archive is the one `packed`
// describes (its size and digest).
std::shared_ptr<const zip::ReusableEntries> OpenReusableEntries(const std::string& archiveHostPath,
                                                                const std::string& displayName,
                                                                zip::PackedArchive packed,
                                                                const std::string& password,
                                                                zip::EncryptionMethod encryption);

// Creates the archive afresh and adds the files in order (ArchivePacker): its size and
// digest.
zip::WrittenArchive
PackArchive(const std::string& archivePath, const std::string& password,
            const std::vector<std::string>& files, const std::string& entryRoot, UserInterface& ui,
            zip::EncryptionMethod encryption = zip::EncryptionMethod::Traditional,
            std::function<void(std::uint64_t bytes)> onBytes = {});

} // namespace kortel
