#pragma once

#include <string>
#include <string_view>

// A file written in full before it takes the place of its target: the bytes go to a fresh
// temporary file beside the target (platform/FileOps.h), which is renamed over the target
// only by Commit, once everything is written and on the disk. A download that fails part
// way therefore leaves an existing file exactly as it was and no temporary file behind.
namespace kortel::platform {

class ReplacingFile {
public:
    // Creates the temporary file. Throws kortel::Error when it cannot be made (no such
    // folder, no right to write there).
    explicit ReplacingFile(std::string targetHostPath);
    ~ReplacingFile(); // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Appends bytes. Throws kortel::Error when the disk refuses them.
    void Write(std::string_view bytes);

    // Puts the file on the disk and renames it over the target. Throws kortel::Error when
    // that fails; the target is then as it was.
    void Commit();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

} // namespace kortel::platform
