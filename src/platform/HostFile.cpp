#include "platform/HostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/FileOps.h"
#include "platform/HostFolders.h"

namespace kortel::platform {

namespace {

HostFileInfo InfoOf(const struct stat& st) {
    HostFileInfo info;
    if (S_ISREG(st.st_mode))
        info.kind = EntryKind::File;
    else if (S_ISDIR(st.st_mode))
        info.kind = EntryKind::Folder;
    else if (S_ISLNK(st.st_mode))
        info.kind = EntryKind::Link;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    info.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    info.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    info.owner = static_cast<std::uint32_t>(st.st_uid);
    return info;
}

} // namespace

std::optional<HostFileInfo> InspectPath(const std::string& hostPath, Links links) {
    struct stat st {};
    const int result =
        links == Links::Follow ? stat(hostPath.c_str(), &st) : lstat(hostPath.c_str(), &st);
    if (result != 0)
        return std::nullopt;
    return InfoOf(st);
}

std::optional<HostFileInfo> InspectIn(int folderFd, std::string_view name) {
    struct stat st {};
    if (fstatat(folderFd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return InfoOf(st);
}

HostFile::~HostFile() {
    if (fd_ >= 0)
        close(fd_);
}

HostFile::HostFile(HostFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), kind_(other.kind_), path_(std::move(other.path_)),
      faultPath_(std::move(other.faultPath_)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        kind_ = other.kind_;
        path_ = std::move(other.path_);
        faultPath_ = std::move(other.faultPath_);
    }
    return *this;
}

bool HostFile::Open(const std::string& hostPath) {
    Close();
    fd_ = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    path_ = faultPath_ = hostPath;
    return TellKind();
}

bool HostFile::TellKind() {
    if (fd_ < 0)
        return false;
    const auto info = Info();
    if (!info) {
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    kind_ = info->kind;
    return true;
}

bool HostFile::Create(const std::string& hostPath, std::uint32_t permissions) {
    Close();
    fd_ = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
               static_cast<mode_t>(permissions));
    path_ = faultPath_ = hostPath;
    return fd_ >= 0;
}

bool HostFile::CreateBeside(const std::string& targetHostPath) {
    Close();
    fd_ = CreateTemporaryBeside(targetHostPath, path_);
    faultPath_ = targetHostPath;
    return fd_ >= 0;
}

bool HostFile::CreateIn(int folderFd, const std::string& folderHost, std::string_view targetName,
                        std::uint32_t permissions) {
    Close();
    std::string tempName;
    fd_ = CreateTemporaryIn(folderFd, targetName, tempName, static_cast<mode_t>(permissions));
    path_ = JoinHostPath(folderHost, tempName);
    faultPath_ = JoinHostPath(folderHost, targetName);
    return fd_ >= 0;
}

bool HostFile::OpenIn(int folderFd, const std::string& folderHost, std::string_view name) {
    Close();
    const std::string level(name);
    fd_ =
        openat(folderFd, level.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    path_ = faultPath_ = JoinHostPath(folderHost, name);
    return TellKind();
}

std::string_view HostFile::Name() const {
    const std::size_t slash = path_.rfind('/');
    return std::string_view(path_).substr(slash == std::string::npos ? 0 : slash + 1);
}

std::optional<HostFileInfo> HostFile::Info() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        return std::nullopt;
    return InfoOf(st);
}

std::optional<FileStamp> HostFile::Stamp() const {
    return StampOfOpen(fd_);
}

ssize_t HostFile::ReadAt(void* data, std::size_t size, std::uint64_t offset) const {
    return platform::ReadAt(fd_, data, size, offset, faultPath_);
}

ssize_t HostFile::Read(void* data, std::size_t size) {
    return ReadSome(fd_, data, size, faultPath_);
}

bool HostFile::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
    return WriteAllAt(fd_, data, size, offset, faultPath_);
}

bool HostFile::Write(const void* data, std::size_t size) {
    return WriteAll(fd_, data, size, faultPath_);
}

bool HostFile::Truncate(std::uint64_t size) {
    return ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool HostFile::SetPermissions(std::uint32_t permissions) {
    return fchmod(fd_, static_cast<mode_t>(permissions)) == 0;
}

bool HostFile::SetTimes(std::optional<std::int64_t> accessed, std::int64_t modified) {
    const timespec times[2] = {accessed ? timespec{static_cast<time_t>(*accessed), 0}
                                        : timespec{0, UTIME_OMIT},
                               {static_cast<time_t>(modified), 0}};
    return futimens(fd_, times) == 0;
}

bool HostFile::SetTimes(const timespec& accessed, const timespec& modified) {
    const timespec times[2] = {accessed, modified};
    return futimens(fd_, times) == 0;
}

bool HostFile::Sync() {
    return fsync(fd_) == 0;
}

void HostFile::StartWriteback(std::uint64_t offset, std::uint64_t length) {
    sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

bool HostFile::Close() {
    if (fd_ < 0)
        return true;
    return close(std::exchange(fd_, -1)) == 0;
}

int RenameFile(const std::string& fromHostPath, const std::string& toHostPath) {
    return rename(fromHostPath.c_str(), toHostPath.c_str()) == 0 ? 0 : errno;
}

std::optional<std::string> ReadFileHead(const std::string& hostPath, std::size_t limit) {
    HostFile file;
    if (!file.Open(hostPath))
        return std::nullopt;
    if (file.Kind() != EntryKind::File) {
        errno = EISDIR;
        return std::nullopt;
    }
    // Room for what the file holds now (one byte more tells that it is larger than the
    // limit), grown as it reads when the file grows meanwhile: a generous limit costs
    // nothing for a small file.
    const auto info = file.Info();
    const std::size_t wanted = limit + 1;
    std::string text(info ? std::min<std::uint64_t>(info->size + 1, wanted)
                          : std::min<std::size_t>(wanted, 64 * 1024),
                     '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() >= wanted)
                break;
            text.resize(std::min(wanted, text.size() * 2));
        }
        const ssize_t n = file.Read(text.data() + got, text.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

} // namespace kortel::platform
