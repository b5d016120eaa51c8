#include "sys/CopyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>

#include "platform/FileOps.h"
#include "platform/Paths.h"

namespace kortel {

namespace {

constexpr size_t kBlockSize = 32000;

// The time in the DOS date form's two-second steps of local time: an odd second becomes
// the even one before it, and parts of a second go.
timespec InTwoSecondSteps(const timespec& time) {
    time_t seconds = time.tv_sec;
    tm local{};
    if (localtime_r(&seconds, &local)) {
        if (local.tm_sec % 2 != 0) {
            --local.tm_sec;
            const time_t even = mktime(&local);
            if (even != static_cast<time_t>(-1))
                seconds = even;
        }
    }
    return {seconds, 0};
}

struct FileCloser {
    int fd = -1;
    ~FileCloser() {
        if (fd >= 0)
            close(fd);
    }
    // Closes now; false when the close reports an error.
    bool Close() {
        const int f = fd;
        fd = -1;
        return f < 0 || close(f) == 0;
    }
};

} // namespace

bool CopyFileWithDate(const std::string& source, const std::string& destination) {
    if (source == destination || !platform::FileExists(source))
        return false;
    const size_t cut = destination.find_last_of("\\:");
    if (cut != std::string::npos)
        platform::CreateMissingFolders(destination.substr(0, cut + 1));
    const auto sourceHost = platform::HostPath(source);
    const auto destinationHost = platform::HostPath(destination);
    if (!sourceHost || !destinationHost)
        return false;

    struct stat sourceInfo {};
    struct stat destinationInfo {};
    if (stat(sourceHost->c_str(), &sourceInfo) != 0)
        return false;
    const bool destinationExists = stat(destinationHost->c_str(), &destinationInfo) == 0;
    // The same file under another spelling would be emptied by opening it as the copy.
    if (destinationExists && destinationInfo.st_dev == sourceInfo.st_dev &&
        destinationInfo.st_ino == sourceInfo.st_ino)
        return false;
    if (destinationExists)
        platform::ClearAttributes(*destinationHost);

    FileCloser in{open(sourceHost->c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return false;
    const auto create = [&] {
        return open(destinationHost->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    };
    FileCloser out{create()};
    if (out.fd < 0 && destinationExists)
        out.fd = create();
    if (out.fd < 0)
        return false;

    const auto buffer = std::make_unique<char[]>(kBlockSize);
    for (;;) {
        const ssize_t n = platform::ReadSome(in.fd, buffer.get(), kBlockSize, *sourceHost);
        if (n == 0)
            break;
        if (n < 0 ||
            !platform::WriteAll(out.fd, buffer.get(), static_cast<size_t>(n), *destinationHost)) {
            out.Close();
            in.Close();
            platform::RemoveFile(*destinationHost);
            return false;
        }
    }

    struct stat opened {};
    if (fstat(in.fd, &opened) == 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, InTwoSecondSteps(opened.st_mtim)};
        futimens(out.fd, times);
    }
    const bool outClosed = out.Close();
    const bool inClosed = in.Close();
    return outClosed && inClosed;
}

} // namespace kortel
