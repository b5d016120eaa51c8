#pragma once

#include <string>
#include <vector>

#include "settings/UserInterface.h"

namespace kortel {

// An archive of the set and the folder it is restored into (logical paths).
struct ArchiveTarget {
    std::string archive;
    std::string restoreFolder;
};

// Before a Synchronize unpacks: when files on disk are newer than their entries in the
// archives (NewerOnDisk.h), asks whether to replace them, naming how many and the first
// few, with "Продолжить" and "Отмена". True to go on: "Продолжить", or no such file.
bool AcceptReplacingNewerFiles(const std::vector<ArchiveTarget>& targets, UserInterface& ui);

} // namespace kortel
