#include "platform/ReplacingFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Error.h"
#include "platform/FileOps.h"

namespace kortel::platform {

ReplacingFile::ReplacingFile(std::string targetHostPath) : target_(std::move(targetHostPath)) {
    fd_ = CreateTemporaryBeside(target_, temporary_);
    if (fd_ < 0)
        throw Error(SystemErrorText("Не удалось создать файл рядом с " + target_, errno));
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

void ReplacingFile::Write(std::string_view bytes) {
    if (!WriteAll(fd_, bytes.data(), bytes.size(), temporary_))
        throw Error(SystemErrorText("Не удалось записать " + target_, errno));
}

void ReplacingFile::Commit() {
    const int fd = fd_;
    fd_ = -1;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary_.c_str());
        throw Error(SystemErrorText("Не удалось записать " + target_, error));
    }
}

} // namespace kortel::platform
