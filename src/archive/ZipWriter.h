#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/PackedEntries.h"
#include "archive/ZipEncryption.h"
#include "archive/ZipFormat.h"
#include "archive/ZipOutput.h"
#include "archive/ZipSeams.h"
#include "platform/FileStamp.h"
#include "settings/UserInterface.h"

// Writes a zip archive from files on this host: raw Deflate at level 1, traditional PKWARE
// encryption when a password is given, names in code page 866 with the Unicode records,
// version needed 20, made by Unix with each file's mode and its DOS attributes, and ZIP64
// records exactly where a size, an offset or the count needs them (ZipRecords.h). Files are
// read and compressed on worker threads (a large file in pieces) while the archive is written in
// the order in which the files were added, with a bounded amount of data in flight.
//
// The writer only decides; each concern is a stage of its own: the compression of a piece
// (ZipCompression.h), the encryption of an entry's data (ZipEncryption.h), the layout of
// the records (ZipRecords.h) and the archive file with its offsets (ZipOutput.h).
namespace kortel::zip {

struct WriterOptions {
    std::string password; // empty: no encryption
    // With a password: the method, and the password's bytes for it (AES takes UTF-8).
    EncryptionMethod encryption = EncryptionMethod::Traditional;
    std::string archiveName; // how errors name the archive
    unsigned threads = 0;    // worker threads; 0: one per processor
    // A file is compressed in pieces of this size; each piece starts with the 32 KiB before
    // it as dictionary, so the pieces form one Deflate stream.
    std::size_t chunkSize = 1u << 20;
    std::size_t maxBytesInFlight = 8u << 20; // file data read but not yet written
    std::size_t maxChunksInFlight = 256;
    std::optional<ZipSeams> seams; // default: CurrentZipSeams()
    // An earlier archive of the same files: an entry whose file is unchanged since it was
    // packed there is copied from it as it stands (PackedEntries.h).
    std::shared_ptr<const ReusableEntries> reuse;
    // Keep what each entry is packed from, for the next packing (Packed).
    bool recordPacked = false;
};

struct SourceFile {
    std::string hostPath;    // the file on this host
    std::string entryName;   // UTF-8, "/" between folders
    std::string displayName; // how the user knows the file (its logical path)
};

class ZipWriter {
public:
    // All are called on the thread that calls Add and Finish; the first two file by file in
    // the order of Add. onReadError: a file could not be read (reason says why); Abort ends
    // the writing with an Error, Retry reads the file again, Ignore leaves it out.
    // onFileDone: a file is finished, written (added) or left out (a folder or another
    // thing that is not a file, an entry name already in the archive, an ignored error).
    // keepAlive: called every KeepAlive::kInterval or so while Add and Finish write or wait
    // for the workers, also in the middle of one large file, so that the caller can let
    // window messages run. onBytes: so many more bytes of a file's own data are in the
    // archive, piece by piece as they are written (a file written again counts again).
    struct Callbacks {
        std::function<FileErrorChoice(const SourceFile&, const std::string& reason)> onReadError;
        std::function<void(const SourceFile&, bool added)> onFileDone;
        std::function<void()> keepAlive;
        std::function<void(std::uint64_t bytes)> onBytes;
    };

    // Creates the archive file anew (an existing one is truncated). Throws Error when it
    // cannot be created.
    ZipWriter(const std::string& archiveHostPath, WriterOptions options, Callbacks callbacks);
    // An archive that was not finished is removed.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Queues a file; may write earlier files and call the callbacks meanwhile. A file whose
    // entry name (compared without regard to case) is already in the archive is left out.
    // `stamp`: the file's stamp when the caller has just taken it (it looked the file up),
    // so that the writer need not look again.
    void Add(SourceFile file, std::optional<platform::FileStamp> stamp = std::nullopt);

    // Writes every queued file, the central directory and the end record, and closes the
    // archive: its size and digest, taken as it was written. Throws Error on a write
    // failure. Once finished, gives the same again.
    WrittenArchive Finish();

    // Entries written so far.
    std::uint64_t EntryCount() const;

    // Once finished, with recordPacked: what each entry was packed from and where it lies
    // (its size and digest, the encryption and the entries; an entry whose file could not
    // be stamped is not in it, and is packed afresh next time). Moved out by the call.
    PackedArchive TakePacked();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kortel::zip
