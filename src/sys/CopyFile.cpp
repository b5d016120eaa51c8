/*
 * Copies one file block by block between host paths, then stamps the copy with the source's
 * modification time. The tests for a missing source and for one file under two names come before
 * the destination is opened, since opening it destroys its old contents. From then on a failed
 * read or write deletes the partial copy, while a failed close only turns the result to false.
 */
#include "sys/CopyFile.h"

#include <cstdint>
#include <ctime>
#include <memory>

#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"

namespace kortel {

namespace {

constexpr size_t kBlockSize = 32000;

// The time in the DOS date form's two-second steps of local time: an odd second becomes
// the even one before it, and parts of a second go.
std::int64_t InTwoSecondSteps(std::int64_t time) {
    time_t seconds = static_cast<time_t>(time);
    tm local{};
    if (localtime_r(&seconds, &local)) {
        // 12:30:07 becomes 12:30:06, and 12:30:06 stays. If localtime_r or mktime cannot convert
        // the time, it is returned unchanged.
        if (local.tm_sec % 2 != 0) {
            --local.tm_sec;
            const time_t even = mktime(&local);
            if (even != static_cast<time_t>(-1))
                seconds = even;
        }
    }
    return seconds;
}

} // namespace

bool CopyFileWithDate(const std::string& source, const std::string& destination) {
    if (source == destination || !platform::FileExists(source))
        return false;
    const size_t cut = destination.find_last_of("\\:");
    // The cut keeps the separator: "D:\a\b.txt" gives "D:\a\", and "D:b.txt" gives "D:".
    if (cut != std::string::npos)
        platform::CreateMissingFolders(destination.substr(0, cut + 1));
    const auto sourceHost = platform::HostPath(source);
    const auto destinationHost = platform::HostPath(destination);
    if (!sourceHost || !destinationHost)
        return false;

    const auto sourceInfo = platform::InspectPath(*sourceHost);
    if (!sourceInfo)
        return false;
    const auto destinationInfo = platform::InspectPath(*destinationHost);
    // The same file under another spelling would be emptied by opening it as the copy.
    if (destinationInfo && destinationInfo->identity == sourceInfo->identity)
        return false;
    if (destinationInfo)
        platform::ClearAttributes(*destinationHost);

    platform::HostFile in;
    if (!in.Open(*sourceHost))
        return false;
    platform::HostFile out;
    if (!out.Create(*destinationHost) && !(destinationInfo && out.Create(*destinationHost)))
        return false;

    const auto buffer = std::make_unique<char[]>(kBlockSize);
    for (;;) {
        const ssize_t n = in.Read(buffer.get(), kBlockSize);
        if (n == 0)
            break;
        if (n < 0 || !out.Write(buffer.get(), static_cast<size_t>(n))) {
            out.Close();
            in.Close();
            platform::RemoveFile(*destinationHost);
            return false;
        }
    }

    // The time is set after the last write, because a later write would move it on again.
    if (const auto opened = in.Info())
        out.SetTimes(std::nullopt, InTwoSecondSteps(opened->modified));
    // Both closes run before their results are combined, so a failure of the first does not skip
    // the second.
    const bool outClosed = out.Close();
    const bool inClosed = in.Close();
    return outClosed && inClosed;
}

} // namespace kortel
