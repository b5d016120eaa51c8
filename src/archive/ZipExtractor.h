#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/FilePlacement.h"
#include "archive/RestoredFiles.h"
#include "archive/ZipReader.h"
#include "platform/FolderWalk.h"
#include "settings/UserInterface.h"

// Writes the entries of an archive into files on this host, or only reads them through to
// check them. Worker threads read, decrypt and inflate entries into temporary files beside
// their targets (in the folders' handles); the calling thread then renames each over its
// target in archive order, and only after the entry's size and CRC checked out, so that a
// damaged or abandoned entry never destroys the file that was there. An entry whose target
// holds it already (UnchangedTarget.h) is not written, announced or placed: the file stays
// as it is. What this computer last restored (RestoredFiles.h) tells that of most files of
// an unchanged tree without reading them, and hears what this extraction placed and found.
namespace kortel::zip {

struct ExtractJob {
    ZipEntry entry;
    std::uint64_t dataOffset = 0;
    std::optional<EntryCipher> cipher;
    // Where the file goes: its folder, opened by the walk, and its name there; no folder:
    // the entry is only checked.
    std::shared_ptr<const platform::OpenFolder> folder;
    std::string targetName;
    std::string displayName; // how the user knows it (its logical path, or its name)
    std::time_t modified = 0;
    // No entry has yet proven the password of the cipher: when the content does not check
    // out, the password is taken for wrong rather than the data for damaged. Such an entry
    // is read through and checked even when its target holds it already.
    bool passwordOnTrial = false;
};

class ZipExtractor {
public:
    // Called on the thread that calls Add and Finish; the first three entry by entry in
    // the order of Add. onWriteError: a file could not be written; Abort ends the
    // extraction with an Error, Retry writes it again, Ignore leaves it as it was.
    // onWrongPassword: an AES verifier refused the password, or the content of an entry
    // whose password is on trial did not check out; the cipher to try it again with, or
    // nothing to leave it out. onFileDone: an entry is finished; `written` when its target
    // holds it (written now, or found holding it already, and then, with the password on
    // trial, only after the entry was read through and checked out) or, with no folder, it
    // checked out; false when it was left out. keepAlive: called every KeepAlive::kInterval
    // or so while Add and Finish wait for the workers, also while one large entry is
    // inflated, so that the caller can let window messages run. placement:
    // puts the written, checked files in place, in batches (FilePlacement.h), by default
    // each by a rename over its target at once. A file that cannot be placed brings
    // onWriteError too; Retry then announces and places it again. onBytes: so many more
    // bytes of the entries have been inflated (written or checked) by the workers, told
    // before each keepAlive and onFileDone (an entry read again counts again; one whose
    // target holds it already counts its size, as if inflated). restored: the record that
    // AddHeld asks, told of each file placed and each found holding its entry.
    struct Callbacks {
        std::function<FileErrorChoice(const std::string& displayName, const std::string& reason)>
            onWriteError;
        std::function<std::optional<EntryCipher>(const ExtractJob&)> onWrongPassword;
        std::function<void(const std::string& displayName, bool written)> onFileDone;
        std::function<void()> keepAlive;
        FilePlacement* placement = nullptr;
        std::function<void(std::uint64_t bytes)> onBytes;
        RestoredFiles* restored = nullptr;
    };

    ZipExtractor(const ZipReader& reader, unsigned threads, Callbacks callbacks);
    // Stops the workers and removes every temporary file not yet placed.
    ~ZipExtractor();
    ZipExtractor(const ZipExtractor&) = delete;
    ZipExtractor& operator=(const ZipExtractor&) = delete;

    // Queues an entry; may finish earlier ones meanwhile. A damaged entry throws
    // ZipDataError when its turn comes, after every entry before it is in place.
    void Add(ExtractJob job);
    // Queues an entry whose target the record of restored files shows holding it already
    // (UnchangedTarget.h's RecordShowsEntry), settled in order like any other without
    // being read: true. False, with nothing queued, when the record does not show that or
    // the password of the job is on trial; `job` goes to Add then, its data offset and
    // cipher wanted only now.
    bool AddHeld(const ExtractJob& job);
    // Queues an entry that is left out (its password prompt was cancelled); it counts in
    // the order like any other.
    void AddSkipped(const std::string& displayName);
    // Queues the end of the extraction with an error: it is thrown when its turn comes.
    void AddFailure(const std::string& message);

    // Finishes every entry queued so far, its file placed; more may be added afterwards.
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kortel::zip
