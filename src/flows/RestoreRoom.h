#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FreeSpace.h"

namespace kortel {

// The room a Synchronize needs on each file system it writes to, summed up before anything
// is written, so that a run that cannot fit is refused whole instead of filling a disk part
// way. An entry needs its size, less the size of the file it replaces where that file's
// room comes free (not when the run keeps it as a backup for undo).
class RestoreRoom {
public:
    explicit RestoreRoom(bool keepsReplaced) : keepsReplaced_(keepsReplaced) {}

    // A file of `size` bytes to be written below `restoreFolder` (logical) at `parts`.
    void Add(const std::string& restoreFolder, const std::vector<std::string>& parts,
             std::uint64_t size);

    // "Не хватает места …" for the first file system that is too small; nothing when every
    // one has room.
    std::optional<std::string> Shortage() const;

private:
    struct Need {
        std::string folder; // the first restore folder on that file system, for the message
        std::uint64_t needed = 0;
        std::uint64_t available = 0;
    };
    bool keepsReplaced_;
    std::map<std::string, std::optional<platform::FileSystemRoom>> rooms_; // by restore folder
    std::map<std::uint64_t, Need> needs_;                                  // by file system
};

// A size as people read it: "512 байт", "3,4 КиБ", "1,5 ГиБ".
std::string SizeText(std::uint64_t bytes);

} // namespace kortel
