#include "platform/FileOps.h"

#include <unistd.h>

#include <cerrno>

namespace kortel::platform {

namespace {

FileFault& Fault() {
    static FileFault fault;
    return fault;
}

int Injected(FileOperation operation, const std::string& hostPath) {
    const FileFault& fault = Fault();
    return fault ? fault(operation, hostPath) : 0;
}

} // namespace

void SetFileFaultForTesting(FileFault fault) {
    Fault() = std::move(fault);
}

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
    if (const int error = Injected(FileOperation::Write, hostPath)) {
        errno = error;
        return false;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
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

} // namespace kortel::platform
