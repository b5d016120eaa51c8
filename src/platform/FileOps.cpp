/*
 * Wraps the host's file calls so that short transfers and interruptions are dealt with in one
 * place, and so that a test can make reads, writes and removals fail on demand. Reads and writes
 * report failure through errno, while the removing, checking and replacing functions return the
 * error number itself, 0 for success. Replacing a file builds on the rest: a temporary file is
 * created beside the target, written in full, synced and renamed over it. The process number in a
 * temporary's name later tells whether its maker still runs.
 */
#include "platform/FileOps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>

namespace kortel::platform {

namespace {

// One hook for the whole process, empty until SetFileFaultForTesting fills it.
FileFault& Fault() {
    static FileFault fault;
    return fault;
}

// A result other than 0 is an errno value, and the caller then fails with it without touching the
// file.
int Injected(FileOperation operation, const std::string& hostPath) {
    const FileFault& fault = Fault();
    return fault ? fault(operation, hostPath) : 0;
}

// Writes every byte through `writeOnce(bytes, left, done)` (one write or pwrite), going on
// after a short write or an interruption; false with errno.
template <class WriteOnce>
bool WriteEveryByte(FileOperation operation, const std::string& hostPath, const void* buffer,
                    size_t size, WriteOnce writeOnce) {
    // The hook is asked once per call, not once per write. A size of 0 still asks it, then
    // succeeds without writing.
    if (const int error = Injected(operation, hostPath)) {
        errno = error;
        return false;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = writeOnce(bytes + done, size - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied; stopping here also keeps
            // the loop from spinning without progress.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

void SetFileFaultForTesting(FileFault fault) {
    Fault() = std::move(fault);
}

// Makes a single successful read, which may give fewer bytes than asked; 0 means the end of the
// file. ReadAt is the one that fills the buffer.
ssize_t ReadSome(int fd, void* buffer, size_t size, const std::string& hostPath) {
    if (const int error = Injected(FileOperation::Read, hostPath)) {
        errno = error;
        return -1;
    }
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool WriteAll(int fd, const void* buffer, size_t size, const std::string& hostPath) {
    return WriteEveryByte(
        FileOperation::Write, hostPath, buffer, size,
        [fd](const char* bytes, size_t left, std::uint64_t) { return write(fd, bytes, left); });
}

// Leaves the descriptor's own position alone. Fewer bytes than asked mean the file ended: 100
// bytes at offset 950 of a 1000-byte file give 50, once the second pread returns 0.
ssize_t ReadAt(int fd, void* buffer, size_t size, std::uint64_t offset,
               const std::string& hostPath) {
    if (const int error = Injected(FileOperation::Read, hostPath)) {
        errno = error;
        return -1;
    }
    auto* bytes = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool WriteAllAt(int fd, const void* buffer, size_t size, std::uint64_t offset,
                const std::string& hostPath) {
    return WriteEveryByte(FileOperation::Write, hostPath, buffer, size,
                          [fd, offset](const char* bytes, size_t left, std::uint64_t done) {
                              return pwrite(fd, bytes, left, static_cast<off_t>(offset + done));
                          });
}

// The folder is found by its descriptor; hostPath only tells the fault hook which file is meant.
// The name is copied because a string_view need not end in a null character.
int RemoveFileIn(int folderFd, std::string_view name, const std::string& hostPath) {
    if (const int error = Injected(FileOperation::RemoveFile, hostPath))
        return error;
    return unlinkat(folderFd, std::string(name).c_str(), 0) == 0 ? 0 : errno;
}

int RemoveFolderIn(int folderFd, std::string_view name, const std::string& hostPath) {
    if (const int error = Injected(FileOperation::RemoveFolder, hostPath))
        return error;
    return unlinkat(folderFd, std::string(name).c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

// A rename needs write permission on the folder, not on the file it replaces, so a read-only
// target has to be asked about separately. A path that stat cannot reach gives 0, as there is no
// file known to protect.
int CheckReplaceable(const std::string& hostPath) {
    struct stat info {};
    if (stat(hostPath.c_str(), &info) != 0)
        return 0;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    return access(hostPath.c_str(), W_OK) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& hostPath) {
    if (const int error = Injected(FileOperation::RemoveFile, hostPath))
        return error;
    return unlink(hostPath.c_str()) == 0 ? 0 : errno;
}

int RemoveFolder(const std::string& hostPath) {
    if (const int error = Injected(FileOperation::RemoveFolder, hostPath))
        return error;
    return rmdir(hostPath.c_str()) == 0 ? 0 : errno;
}

namespace {

// Creates a fresh temporary file ".<name>.tmp-<pid>-<n>" through `create(name)` (an
// exclusive open), trying the next number while the name is taken. Its descriptor, with
// its name in `tempName`; -1 with errno.
template <class Create>
int CreateTemporaryNamed(std::string name, std::string& tempName, Create create) {
    // Shared by all threads, so two temporaries made at once in this process get different
    // numbers.
    static std::atomic<unsigned> counter{0};
    // The temporary name must fit wherever the target's does (255 bytes at most): a long
    // name is cut, between two characters, to leave room for the dot and the suffix.
    constexpr size_t kNameRoom = 200;
    if (name.size() > kNameRoom) {
        size_t cut = kNameRoom;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. In a name of one ASCII letter
        // followed by two-byte letters, byte 200 is such a byte, so the cut moves back to 199. The
        // dot and suffix add at most 27 bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName =
            "." + name + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        const int fd = create(tempName);
        // Only a taken name is worth another try; for any other error a new number would not help.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// O_EXCL makes the open fail if the name exists, even as a symbolic link, so an existing file is
// never written into.
constexpr int kTemporaryFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

} // namespace

// Staying in the target's folder keeps both names on one file system, which rename requires. For
// "/a" the folder is empty and the joined path still begins with "/". `temp` is filled in on
// failure too, so only the descriptor tells whether the file exists.
int CreateTemporaryBeside(const std::string& targetHostPath, std::string& temp, mode_t createMode) {
    const size_t slash = targetHostPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : targetHostPath.substr(0, slash);
    std::string tempName;
    const int fd = CreateTemporaryNamed(
        targetHostPath.substr(slash == std::string::npos ? 0 : slash + 1), tempName,
        [&](const std::string& name) {
            return open((folder + "/" + name).c_str(), kTemporaryFlags, createMode);
        });
    temp = folder + "/" + tempName;
    return fd;
}

int CreateTemporaryIn(int folderFd, std::string_view targetName, std::string& tempName,
                      mode_t permissions) {
    return CreateTemporaryNamed(std::string(targetName), tempName, [&](const std::string& name) {
        return openat(folderFd, name.c_str(), kTemporaryFlags, permissions);
    });
}

mode_t FileCreationMask() {
    // The kernel tells it without changing it; else it is set and put back.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(value & 0777);
    }
    // umask can be read only by setting it, and the value belongs to the whole process, so other
    // threads see the change for a moment. That is why this comes second.
    const mode_t current = umask(022);
    umask(current);
    return current;
}

// Reads names back as CreateTemporaryNamed builds them: ".a.txt.tmp-4321-7" gives 4321. The last
// marker is the one that counts, since the target's own name may contain ".tmp-" as well.
std::optional<pid_t> TemporaryFileMaker(std::string_view fileName) {
    constexpr std::string_view kMarker = ".tmp-";
    if (fileName.size() < 2 || fileName[0] != '.')
        return std::nullopt;
    const size_t marker = fileName.rfind(kMarker);
    if (marker == std::string_view::npos || marker < 2)
        return std::nullopt;
    const std::string_view numbers = fileName.substr(marker + kMarker.size());
    const size_t dash = numbers.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == numbers.size())
        return std::nullopt;
    // Ten digits hold any 32-bit number and cannot overflow stoll. 9999999999 still passes here,
    // so the process number is checked against pid_t's range below.
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 &&
               text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(numbers.substr(0, dash)) || !digits(numbers.substr(dash + 1)))
        return std::nullopt;
    const long long pid = std::stoll(std::string(numbers.substr(0, dash)));
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Signal 0 delivers nothing and only asks whether the process exists. If its number has since gone
// to another process, the file counts as in use and is kept.
bool IsLeftoverTemporary(std::string_view fileName) {
    const auto maker = TemporaryFileMaker(fileName);
    // A process of another account answers EPERM: it runs.
    return maker && *maker != getpid() && kill(*maker, 0) != 0 && errno == ESRCH;
}

// Until the rename, hostPath keeps its old contents, so a failure on the way leaves them whole.
// The path must contain a slash with a name after it.
int ReplaceFileContents(const std::string& hostPath, std::string_view bytes,
                        std::optional<mode_t> mode, bool keepExistingMode) {
    const size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos || slash + 1 == hostPath.size())
        return EISDIR;
    const std::string folder = slash == 0 ? "/" : hostPath.substr(0, slash);
    struct stat old {};
    if (keepExistingMode && stat(hostPath.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

    std::string temp;
    // With a known mode the file starts with the owner's bits at most, so nobody else can open it
    // while it is being filled: 0644 starts as 0600, and fchmod sets the rest regardless of the
    // umask. Without one, 0666 lets the umask decide.
    const int fd = CreateTemporaryBeside(hostPath, temp, mode ? *mode & 0600 : 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    // The data is synced before the rename; otherwise a crash could leave the new name on a file
    // whose contents never reached the disk.
    if (!WriteAll(fd, bytes.data(), bytes.size(), hostPath) || (mode && fchmod(fd, *mode) != 0) ||
        fsync(fd) != 0)
        error = errno;
    // The descriptor is closed whatever happened before, but an earlier error is kept as the one
    // to report.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temp.c_str(), hostPath.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        return error;
    }
    // The rename itself must reach the disk too.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

int ReplacePrivateFileContents(const std::string& hostPath, std::string_view bytes) {
    // Passing false matters: an existing file with wider permissions must not hand them on to the
    // new one.
    return ReplaceFileContents(hostPath, bytes, kPrivateFileMode, false);
}

// Removes the rights of group and others: 0644 becomes 0600, and 0750 becomes 0700. A file without
// such rights passes whoever owns it; otherwise another account's file gives EPERM, even when the
// process could change it.
int KeepToOwner(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return errno;
    if ((info.st_mode & 077) == 0)
        return 0;
    if (info.st_uid != geteuid())
        return EPERM;
    return fchmod(fd, info.st_mode & 0700) == 0 ? 0 : errno;
}

} // namespace kortel::platform
