#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <dirent.h>

// One open folder listing on the host, read in the order the host gives (unsorted), one
// entry at a time, so that walking a tree keeps one listing per level and nothing more.
namespace kortel::platform {

enum class EntryKind {
    File,   // a regular file
    Folder, // a folder (never a symbolic link to one)
    Link,   // a symbolic link; LinkTarget tells what it points at
    Other,  // a device, pipe, socket, or a link that points nowhere
};

enum class Links { Follow, DoNotFollow };

// Which file or folder a path leads to, whatever the path.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class DirectoryListing {
public:
    DirectoryListing() = default;
    ~DirectoryListing() { Close(); }
    DirectoryListing(DirectoryListing&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
    DirectoryListing& operator=(DirectoryListing&& other) noexcept;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // Opens a host folder by path (a symbolic link to a folder is followed). False (with
    // errno) when it is no folder or cannot be read.
    bool Open(const std::string& hostPath);

    // Opens the subfolder `name` of an open listing; a symbolic link only when links are
    // followed.
    bool OpenChild(const DirectoryListing& parent, const char* name,
                   Links links = Links::DoNotFollow);

    // The folder that is open; nothing (with errno) when the host does not tell.
    std::optional<FileIdentity> Identity() const;

    bool IsOpen() const { return dir_ != nullptr; }
    void Close();

    // The next entry other than "." and ".."; false at the end of the listing. The name
    // stays valid until the next call.
    bool Next(std::string_view& name, EntryKind& kind);

    // What a link entry of this folder points at: File, Folder, or Other (also when it
    // points nowhere).
    EntryKind LinkTarget(const char* name) const;

private:
    DIR* dir_ = nullptr;
};

} // namespace kortel::platform
