#include "archive/UnchangedTarget.h"

#include <libdeflate.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/Accounts.h"
#include "platform/HostFile.h"

namespace kortel::zip {

namespace {

// The content is read in pieces of this size at most, whatever the size of the file.
constexpr std::size_t kPieceSize = 256 * 1024;

// Whether the stamp of a regular file (a link in its place, a folder, a pipe or a device
// has none: it is replaced, never read through) is what a restore would leave, content
// aside.
bool LooksRestored(const platform::FileStamp& stamp, const ZipEntry& entry,
                   const RestoredFile& restored) {
    // A restored file is a new file of this user's: another account's file, however alike,
    // stays that account's to change.
    if (!platform::IsUsersOwn(stamp.owner))
        return false;
    // The size first: it tells most changed files apart without reading a byte.
    if (stamp.size != entry.size)
        return false;
    // The time and the permission bits are what the restore would set, so that leaving the
    // file changes nothing the restore would have changed (the question before replacing
    // newer files, for one, goes by the time).
    if (stamp.ModifiedSeconds() != static_cast<std::int64_t>(restored.modified))
        return false;
    return stamp.permissions == restored.permissions(stamp.permissions);
}

// The CRC-32 is all that tells the content: an AES entry of the AE-2 kind stores none, and
// AES entries are always written, their content vouched for by the authentication code
// only when they are read through.
bool MayBeLeft(const ZipEntry& entry) {
    return !entry.aes;
}

} // namespace

bool TargetHoldsEntry(const platform::OpenFolder& folder, const std::string& name,
                      const ZipEntry& entry, const RestoredFile& restored,
                      const std::function<bool()>& goOn, platform::FileStamp& held) {
    if (!MayBeLeft(entry))
        return false;
    // Looked at before it is opened: opening a device or a pipe is not harmless.
    const auto before = platform::StampIn(folder.Fd(), name);
    if (!before || !LooksRestored(*before, entry, restored))
        return false;
    platform::HostFile file;
    if (!file.OpenIn(folder.Fd(), folder.Host(), name))
        return false;
    // The file opened is the one looked at, not one put in its place meanwhile.
    const auto opened = file.Stamp();
    if (!opened || !opened->SameFileAs(*before))
        return false;

    // One byte more than the rest is asked for at the end: none may come, the file did not
    // grow while it was read.
    std::vector<unsigned char> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, kPieceSize)) + 1);
    std::uint32_t crc = 0;
    std::uint64_t read = 0;
    for (;;) {
        if (!goOn())
            return false;
        const std::uint64_t rest = entry.size - read;
        const bool last = rest < piece.size();
        const std::size_t want = last ? static_cast<std::size_t>(rest) + 1 : piece.size() - 1;
        const ssize_t got = file.Read(piece.data(), want);
        if (got < 0 || (got == 0 && rest > 0))
            return false; // a read error, or the file became shorter
        if (static_cast<std::uint64_t>(got) > rest)
            return false; // longer
        crc = libdeflate_crc32(crc, piece.data(), static_cast<std::size_t>(got));
        read += static_cast<std::uint64_t>(got);
        if (read == entry.size && (last || rest == 0))
            break;
    }
    // Nor was it changed in place: what the host tells is still what it told before.
    const auto after = file.Stamp();
    if (!after || !after->SameFileAs(*opened) || crc != entry.crc)
        return false;
    held = *opened;
    return true;
}

std::optional<RestoredFiles::Recorded>
RecordShowsEntry(RestoredFiles& record, const platform::OpenFolder& folder, const std::string& name,
                 const ZipEntry& entry, const RestoredFile& restored) {
    if (!MayBeLeft(entry))
        return std::nullopt;
    const auto stamp = platform::StampIn(folder.Fd(), name);
    if (!stamp || !LooksRestored(*stamp, entry, restored))
        return std::nullopt;
    const auto recorded = record.Find(folder.HostOf(name), *stamp);
    if (!recorded || recorded->crc != entry.crc)
        return std::nullopt;
    return recorded;
}

} // namespace kortel::zip
