#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"

// Writes the entries of an archive into files on this host. Worker threads read, decrypt
// and inflate entries into temporary files beside their targets; the calling thread then
// renames each over its target in archive order, and only after the entry's size and CRC
// checked out, so that a damaged or abandoned entry never destroys the file that was there.
namespace kortel::zip {

struct ExtractJob {
    ZipEntry entry;
    std::uint64_t dataOffset = 0;
    std::optional<PkwareCipher> cipher;
    std::string targetHost;  // the file to write
    std::string displayName; // how the user knows it (its logical path)
    std::time_t modified = 0;
};

class ZipExtractor {
public:
    // Called on the thread that calls Add and Finish, entry by entry in the order of Add.
    // onWriteError: a file could not be written; Abort ends the extraction with an Error,
    // Retry writes it again, Ignore leaves it as it was. onFileDone: an entry is finished,
    // written or left out.
    struct Callbacks {
        std::function<FileErrorChoice(const std::string& displayName, const std::string& reason)>
            onWriteError;
        std::function<void(const std::string& displayName, bool written)> onFileDone;
    };

    ZipExtractor(const ZipReader& reader, unsigned threads, Callbacks callbacks);
    // Stops the workers and removes every temporary file not yet renamed.
    ~ZipExtractor();
    ZipExtractor(const ZipExtractor&) = delete;
    ZipExtractor& operator=(const ZipExtractor&) = delete;

    // Queues an entry; may finish earlier ones meanwhile. A damaged entry throws
    // ZipDataError when its turn comes, after every entry before it is in place.
    void Add(ExtractJob job);
    // Queues an entry that is left out (its password prompt was cancelled); it counts in
    // the order like any other.
    void AddSkipped(const std::string& displayName);
    // Queues the end of the extraction with an error: it is thrown when its turn comes.
    void AddFailure(const std::string& message);

    // Finishes every queued entry.
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kortel::zip
