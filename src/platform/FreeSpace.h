#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// How much room is left on the file system that holds a path, so that an operation about
// to write much can refuse before it writes anything.
namespace kortel::platform {

struct FileSystemRoom {
    std::uint64_t device = 0;    // which file system (st_dev)
    std::uint64_t available = 0; // bytes this process may still write there
};

// The file system of a host path, or of its nearest folder that exists, and its free room
// (statvfs f_bavail); nothing, with errno, when neither can be examined.
std::optional<FileSystemRoom> RoomFor(const std::string& hostPath);

// Tests make a file system look small: the function gives the room of the file system of
// a path (which it may change); an empty function restores the real figures.
void SetRoomForTesting(std::function<std::uint64_t(const FileSystemRoom& real)> room);

} // namespace kortel::platform
