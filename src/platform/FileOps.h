#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The file operations through which copying and deleting touch the host, in one place so
// that a test can make one of them fail for a chosen path (a file that another program
// holds, a full disk) without needing a file system that refuses it for real.
namespace kortel::platform {

enum class FileOperation { Read, Write, RemoveFile, RemoveFolder };

// Consulted before each operation below with its host path; a non-zero errno value makes
// the operation fail with that error without touching anything. An empty function (the
// default) lets everything through.
using FileFault = std::function<int(FileOperation operation, const std::string& hostPath)>;
void SetFileFaultForTesting(FileFault fault);

// Reads up to `size` bytes (0 at the end of the file); -1 with errno on failure.
ssize_t ReadSome(int fd, void* buffer, size_t size, const std::string& hostPath);

// Writes all `size` bytes; false with errno on failure.
bool WriteAll(int fd, const void* buffer, size_t size, const std::string& hostPath);

// The same at a position of the file (pread, pwrite): ReadAt gives fewer bytes than asked
// only at the end of the file.
ssize_t ReadAt(int fd, void* buffer, size_t size, std::uint64_t offset,
               const std::string& hostPath);
bool WriteAllAt(int fd, const void* buffer, size_t size, std::uint64_t offset,
                const std::string& hostPath);

// Creates a fresh, empty temporary file ".<name>.tmp-<pid>-<n>" beside the target (a
// long name cut short so that the whole fits), exclusively, so that no other file is hit. Its
// write-only descriptor, with its path in `temp`; -1 with errno on failure. `createMode` is
// the mode it is made with (less the umask).
int CreateTemporaryBeside(const std::string& targetHostPath, std::string& temp,
                          mode_t createMode = 0666);

// The same in an open folder (its descriptor), the name of the temporary file in
// `tempName`; it is never opened through a symbolic link. Its write-only descriptor, -1
// with errno on failure.
int CreateTemporaryIn(int folderFd, std::string_view targetName, std::string& tempName,
                      mode_t permissions = 0666);

// The permission bits new files of this process lose (its umask).
mode_t FileCreationMask();

// The process that made a temporary file, when the file name is one CreateTemporaryBeside
// gives (".<name>.tmp-<pid>-<n>"); nothing for any other name.
std::optional<pid_t> TemporaryFileMaker(std::string_view fileName);

// True when the file name is a temporary file of ours whose process no longer runs: the
// leftover of a run that was killed or crashed, which nobody will finish or rename.
bool IsLeftoverTemporary(std::string_view fileName);

// Replaces a file's contents in one step: the bytes go to a fresh temporary file beside
// it, reach the disk and are renamed over it, so a crash or a full disk never leaves half a
// file and a failure leaves the old one as it was. The new file keeps the mode of the file
// it replaces when `keepExistingMode` is set and there is one, else it gets `mode`, else
// the mode of any new file (0666 less the umask). While a mode is to be set, the temporary
// file is open to its owner alone until the end, so that nobody else can open it meanwhile
// and read what follows. 0 or an errno value.
int ReplaceFileContents(const std::string& hostPath, std::string_view bytes,
                        std::optional<mode_t> mode, bool keepExistingMode);

// The mode of a file that holds a secret or a password field: its owner's alone.
inline constexpr mode_t kPrivateFileMode = 0600;

// Replaces the contents of a file that holds a secret: as ReplaceFileContents, and the new
// file is kPrivateFileMode whatever the old one was, from its first byte on.
int ReplacePrivateFileContents(const std::string& hostPath, std::string_view bytes);

// Takes the rights of the group and of other accounts off a file that this account owns and
// that holds a secret (0644 becomes 0600), through its open descriptor. 0, or an errno value
// when its mode cannot be read or changed; a file of another owner is left as it is (EPERM).
int KeepToOwner(int fd);

// Whether a file may be replaced with ReplaceFileContents: 0 when there is none or this
// process may write it, EISDIR for a folder, else the errno of the permission check. A
// file that may not be written is so left as it is, although its folder would allow it.
int CheckReplaceable(const std::string& hostPath);

// Removes a file, or a symbolic link itself (never what it points at); 0 or an errno value.
int RemoveFile(const std::string& hostPath);

// Removes an empty folder; 0 or an errno value.
int RemoveFolder(const std::string& hostPath);

// The same for an entry of an open folder (its descriptor), never following a link;
// `hostPath` is the entry's host path, which the fault seam is asked about.
int RemoveFileIn(int folderFd, std::string_view name, const std::string& hostPath);
int RemoveFolderIn(int folderFd, std::string_view name, const std::string& hostPath);

} // namespace kortel::platform
