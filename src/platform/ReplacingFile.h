#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A file written in full before it takes the place of its target: the bytes go to a fresh
// temporary file beside the target (platform/FileOps.h), which is renamed over the target
// only by Commit, once everything is written and on the disk. A download that fails part
// way therefore leaves an existing file exactly as it was and no temporary file behind.
namespace kortel::platform {

// Files written without waiting for the disk each, put on it together before anything relies
// on them: a run that fetches many files pays for the disk once, not once per file.
class DiskSyncBatch {
public:
    // For files of one file system, the folder's (host path). Made before the first of
    // them is written: the file system's write errors are reported from then on.
    explicit DiskSyncBatch(const std::string& hostFolder);
    ~DiskSyncBatch();
    DiskSyncBatch(const DiskSyncBatch&) = delete;
    DiskSyncBatch& operator=(const DiskSyncBatch&) = delete;

    // A file (host path) written and closed that must reach the disk before Flush returns.
    void Add(std::string hostPath) { files_.push_back(std::move(hostPath)); }

    // Puts every file added so far on the disk: one syncfs of the folder's file system
    // where the kernel has it, an fsync of each file where it has not. Throws kortel::Error
    // when that fails. Gigabytes may take seconds to reach the disk: the wait runs on a
    // thread of its own, and `whileWaiting` is called every 40 ms or so meanwhile.
    void Flush(const std::function<void()>& whileWaiting = {});

private:
    std::string folder_;
    int folderFd_ = -1;
    std::vector<std::string> files_;
};

class ReplacingFile {
public:
    // Creates the temporary file. Throws kortel::Error when it cannot be made (no such
    // folder, no right to write there). With a batch, Commit renames without waiting for
    // the disk and leaves that to the batch: the target must not be relied on (renamed
    // into a place that counts, or its source deleted) before the batch's Flush.
    explicit ReplacingFile(std::string targetHostPath, DiskSyncBatch* batch = nullptr);
    ~ReplacingFile(); // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Appends bytes. Throws kortel::Error when the disk refuses them.
    void Write(std::string_view bytes);

    // Puts the file on the disk (or leaves that to the batch) and renames it over the target.
    // Throws kortel::Error when that fails; the target is then as it was.
    void Commit();

private:
    std::string target_;
    std::string temporary_;
    DiskSyncBatch* batch_;
    int fd_ = -1;
};

} // namespace kortel::platform
