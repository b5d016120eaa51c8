/*
 * Finds the file system a path is or would be on by climbing to the nearest ancestor that can be
 * examined, then reports its free bytes, or the figure a test puts in their place.
 */
#include "platform/FreeSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <mutex>

namespace kortel::platform {

namespace {

std::mutex testMutex;
// Use only with `testMutex` held.
std::function<std::uint64_t(const FileSystemRoom&)>& TestRoom() {
    static std::function<std::uint64_t(const FileSystemRoom&)> room;
    return room;
}

} // namespace

std::optional<FileSystemRoom> RoomFor(const std::string& hostPath) {
    std::string path = hostPath.empty() ? "/" : hostPath;
    struct stat status {};
    // "/a/b/c" is tried as "/a/b", "/a" and "/"; a relative path gives up at its first name.
    while (stat(path.c_str(), &status) != 0) {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/")
            return std::nullopt;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    struct statvfs space {};
    if (statvfs(path.c_str(), &space) != 0)
        return std::nullopt;
    FileSystemRoom room;
    room.device = static_cast<std::uint64_t>(status.st_dev);
    // `f_bavail` counts units of `f_frsize` bytes: 1000 of 4096 are 4096000 bytes.
    room.available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    std::lock_guard lock(testMutex);
    // Runs under the lock, so the function must not call RoomFor itself.
    if (TestRoom())
        room.available = TestRoom()(room);
    return room;
}

void SetRoomForTesting(std::function<std::uint64_t(const FileSystemRoom& real)> room) {
    std::lock_guard lock(testMutex);
    TestRoom() = std::move(room);
}

} // namespace kortel::platform
