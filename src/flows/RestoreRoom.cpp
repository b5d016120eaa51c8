/*
 * Adds up the needed bytes per file system, then compares each sum with the free space. Add must
 * have been called for every file before Shortage is asked. Free space is read when a restore
 * folder is first seen and is not read again, so the sums belong to one moment before writing
 * starts.
 */
#include "flows/RestoreRoom.h"

#include <sys/stat.h>

#include "platform/Paths.h"
#include "settings/mystr.h"

namespace kortel {

void RestoreRoom::Add(const std::string& restoreFolder, const std::vector<std::string>& parts,
                      std::uint64_t size) {
    // A failed look is remembered too, so a folder without a known room is not examined again for
    // each of its files.
    auto room = rooms_.find(restoreFolder);
    if (room == rooms_.end()) {
        const auto host = platform::HostPath(restoreFolder);
        room = rooms_.emplace(restoreFolder, host ? platform::RoomFor(*host) : std::nullopt).first;
    }
    if (!room->second)
        return; // a folder that cannot be looked at: the unpacking tells of it
    // Sums go by device: two restore folders on one disk share a Need and compete for the same
    // free space.
    auto [need, added] = needs_.try_emplace(room->second->device);
    if (added) {
        need->second.folder = restoreFolder;
        need->second.available = room->second->available;
    }
    std::uint64_t replaced = 0;
    if (!keepsReplaced_) {
        std::string target = WithTrailingBackslash(restoreFolder);
        for (std::size_t i = 0; i < parts.size(); ++i)
            target += (i ? "\\" : "") + parts[i];
        // lstat does not follow a link, so a link in the file's place frees nothing in this sum
        // and the new file counts in full.
        struct stat status {};
        const auto host = platform::HostPath(target);
        if (host && lstat(host->c_str(), &status) == 0 && S_ISREG(status.st_mode))
            replaced = static_cast<std::uint64_t>(status.st_size);
    }
    // Each file counts at least zero: 100 bytes over a file of 300 add 0, and the 200 left over
    // are not credited to other files. The test also keeps the unsigned subtraction from wrapping.
    need->second.needed += size > replaced ? size - replaced : 0;
}

std::optional<std::string> RestoreRoom::Shortage() const {
    // A need that exactly equals the free space still passes.
    for (const auto& [device, need] : needs_)
        if (need.needed > need.available)
            return "Не хватает места на диске: для восстановления в папку " + need.folder +
                   " нужно " + SizeText(need.needed) + ", свободно " + SizeText(need.available);
    return std::nullopt;
}

std::string SizeText(std::uint64_t bytes) {
    static const char* const kUnits[] = {"КиБ", "МиБ", "ГиБ", "ТиБ"};
    if (bytes < 1024)
        return std::to_string(bytes) + " байт";
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // ТиБ is the last unit, so larger sizes just get a larger number.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // Rounded to whole tenths: 3500 bytes are 3.418 КиБ, 34.18 tenths, plus 0.5 and cut gives 34,
    // shown as "3,4 КиБ".
    const auto tenths = static_cast<std::uint64_t>(value * 10 + 0.5);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + kUnits[unit];
}

} // namespace kortel
