#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DirectoryListing.h"
#include "platform/FileStamp.h"

// Files on the host. The archive engine, the file copy and the folder operations read and
// write through here, so that every read and write passes the file fault seam of FileOps.h
// and a test can make one fail part way (a full disk while packing).
namespace kortel::platform {

// What the host tells of a file, a folder or another thing.
struct HostFileInfo {
    EntryKind kind = EntryKind::Other; // Link only when links are not followed
    std::uint64_t size = 0;
    std::int64_t modified = 0;     // time of last change, seconds since 1970
    std::uint32_t permissions = 0; // the permission bits of the mode (07777)
    FileIdentity identity;
    std::uint32_t owner = 0; // the user id of its owner

    bool OwnerMayWrite() const { return (permissions & 0200) != 0; }
};

// What the host tells of a path; nothing, with errno set, when it tells nothing (no such
// path, no access).
std::optional<HostFileInfo> InspectPath(const std::string& hostPath, Links links = Links::Follow);

// What the host tells of an entry of an open folder (its descriptor), a link itself and
// never what it points at; nothing, with errno set, when it tells nothing.
std::optional<HostFileInfo> InspectIn(int folderFd, std::string_view name);

// One open file; closed when the object goes.
class HostFile {
public:
    HostFile() = default;
    ~HostFile();
    HostFile(HostFile&& other) noexcept;
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // Opens a file, or a folder, for reading, without waiting on a pipe or a device and
    // without becoming a terminal's. False with errno when it cannot be opened or examined.
    bool Open(const std::string& hostPath);
    // Creates a file, or empties an existing one, for writing. False with errno.
    bool Create(const std::string& hostPath, std::uint32_t permissions = 0666);
    // Creates a fresh temporary file beside a target (CreateTemporaryBeside of FileOps.h),
    // to be renamed over it once complete. Faults are those of the target's path.
    bool CreateBeside(const std::string& targetHostPath);

    // The same in an open folder (its descriptor, reached as `folderHost`): Path() is the
    // temporary file's host path, Name() its name in the folder. Faults are those of the
    // target's path.
    bool CreateIn(int folderFd, const std::string& folderHost, std::string_view targetName,
                  std::uint32_t permissions = 0666);
    // Opens a file of an open folder for reading, never through a symbolic link.
    bool OpenIn(int folderFd, const std::string& folderHost, std::string_view name);

    bool IsOpen() const { return fd_ >= 0; }
    // What Open opened: File, Folder or Other (a device, pipe or socket).
    EntryKind Kind() const { return kind_; }
    // The path of the file opened (of the temporary file, for one beside a target).
    const std::string& Path() const { return path_; }
    // The last level of Path().
    std::string_view Name() const;

    std::optional<HostFileInfo> Info() const;
    // The stamp of the open file when it is a regular file (FileStamp.h).
    std::optional<FileStamp> Stamp() const;

    // Reads up to `size` bytes at `offset`, fewer only at the end of the file; -1 with
    // errno. May be called from several threads at once.
    ssize_t ReadAt(void* data, std::size_t size, std::uint64_t offset) const;
    // Reads the next bytes (0 at the end of the file); -1 with errno.
    ssize_t Read(void* data, std::size_t size);
    // Writes every byte at `offset`, or at the current position. False with errno.
    bool WriteAt(const void* data, std::size_t size, std::uint64_t offset);
    bool Write(const void* data, std::size_t size);
    bool Truncate(std::uint64_t size);
    bool SetPermissions(std::uint32_t permissions);
    // Sets the time of last change, and of last access when given (else it stays).
    bool SetTimes(std::optional<std::int64_t> accessed, std::int64_t modified);
    // Sets both times exactly (nanoseconds too), as another file has them.
    bool SetTimes(const timespec& accessed, const timespec& modified);
    // Makes what was written reach the disk; false with errno.
    bool Sync();
    // Starts writing so many bytes from `offset` to the disk, without waiting for them, so
    // that a large file written fast is not all left to its end (a rename over another
    // file, or its Sync, then waits for all of it at once). A hint: nothing is told.
    void StartWriteback(std::uint64_t offset, std::uint64_t length);
    // Closes; false with errno when the close reports an error (the data may be lost).
    bool Close();

private:
    // After an open: what was opened; false (closed, with errno) when the host tells nothing.
    bool TellKind();

    int fd_ = -1;
    EntryKind kind_ = EntryKind::Other;
    std::string path_;
    std::string faultPath_; // the path the fault seam is asked about
};

// Renames a file over another on the same file system, in one step; 0 or an errno value.
int RenameFile(const std::string& fromHostPath, const std::string& toHostPath);

// The bytes of a small file, at most `limit` + 1 of them, so that a caller tells a file
// larger than it may be from one that fits; nothing, with errno set, when it cannot be
// opened or is no file.
std::optional<std::string> ReadFileHead(const std::string& hostPath, std::size_t limit);

} // namespace kortel::platform
