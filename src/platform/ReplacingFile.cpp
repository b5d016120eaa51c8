/*
 * Writes files through a temporary neighbour and a rename, and lets many of them share one wait
 * for the disk. A ReplacingFile owns its descriptor until Commit; with a batch, Commit skips its
 * own fsync and hands the target's name over for Flush. The batch must outlive the files that
 * point to it, and Flush has to be called explicitly, because the batch's destructor only closes
 * the folder.
 */
#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>

#include "platform/Error.h"
#include "platform/FileOps.h"

namespace kortel::platform {

namespace {

// fsync of a file by its path; 0 or the errno value.
int SyncFile(const std::string& hostPath) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

DiskSyncBatch::DiskSyncBatch(const std::string& hostFolder)
    : folder_(hostFolder),
      folderFd_(::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

DiskSyncBatch::~DiskSyncBatch() {
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

void DiskSyncBatch::Flush(const std::function<void()>& whileWaiting) {
    if (files_.empty())
        return;
    // syncfs reports the write errors the file system met since the folder was opened,
    // which was before any of the files was written.
    auto synced = std::async(std::launch::async, [this] {
        // A folder that could not be opened is reported as ENOSYS too, so Flush then syncs file by
        // file instead of failing.
        return folderFd_ < 0 ? ENOSYS : ::syncfs(folderFd_) == 0 ? 0 : errno;
    });
    // A throw from whileWaiting (a stop) leaves through the future's end, which waits.
    while (whileWaiting &&
           synced.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        whileWaiting();
    const int error = synced.get();
    if (error != 0 && error != ENOSYS)
        throw Error(SystemErrorText("Не удалось записать файлы в папку " + folder_, error));
    if (error == ENOSYS) {
        for (const std::string& file : files_) {
            if (const int fileError = SyncFile(file); fileError != 0)
                throw Error(SystemErrorText("Не удалось записать " + file, fileError));
            if (whileWaiting)
                whileWaiting();
        }
    }
    // Reached only on success: after a throw the names stay in the list, and another Flush takes
    // them up again.
    files_.clear();
}

ReplacingFile::ReplacingFile(std::string targetHostPath, DiskSyncBatch* batch)
    : target_(std::move(targetHostPath)), batch_(batch) {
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
    // Once fd_ is given up, the destructor neither closes the descriptor a second time nor unlinks
    // anything, so the failure branch below has to remove the temporary file itself.
    fd_ = -1;
    int error = batch_ || ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // Both names lie in one folder, so the rename swaps the target in a single step and readers
    // see either the old file or the new one.
    if (error == 0 && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary_.c_str());
        throw Error(SystemErrorText("Не удалось записать " + target_, error));
    }
    if (batch_)
        batch_->Add(target_);
}

} // namespace kortel::platform
