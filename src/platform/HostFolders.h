#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Finding and making folders on the host the way the original file system did: a name
// whose exact spelling is missing matches an entry in another letter case (Latin and
// Cyrillic), and new names are made as spelled.
namespace kortel::platform {

// The entry of a host folder named `name` without regard to letter case: the exact
// spelling when the folder holds it, else the first entry the host lists that folds to
// the same text; nothing when none does or the folder cannot be read.
std::optional<std::string> FindEntryWithoutCase(const std::string& hostFolder,
                                                std::string_view name);

// The names of one host folder, listed once, for many lookups by the rule of
// FindEntryWithoutCase (restoring an archive looks up every file of a folder).
class FolderNames {
public:
    FolderNames() = default; // no names: a folder that was just made
    // The folder's listing; no names when it cannot be read.
    explicit FolderNames(const std::string& hostFolder);

    std::optional<std::string> Find(std::string_view name) const;
    // A name made in the folder since it was listed.
    void Add(const std::string& name);

private:
    std::unordered_set<std::string> exact_;
    std::unordered_map<std::string, std::string> folded_; // the first entry of each folded name
};

// How a level of a folder path is spelled in its host folder: the entry that exists, or
// the spelling under which to create it.
using LevelSpelling =
    std::function<std::string(const std::string& hostFolder, std::string_view name)>;

// The entry found without regard to case, else the name as given.
std::string SpellingOnDisk(const std::string& hostFolder, std::string_view name);

// Walks `levels` down from the host folder `hostBase`, each level spelled by `spelling`
// and created where it is missing, with `permissions` less the umask (a symbolic link to a
// folder counts as a folder). The host path of the last level; nothing, with `error` set,
// when a level is no folder (ENOTDIR) or cannot be made. The levels made before a failure
// stay.
std::optional<std::string> CreateFolderLevels(std::string hostBase,
                                              std::span<const std::string_view> levels, int& error,
                                              const LevelSpelling& spelling = SpellingOnDisk,
                                              std::uint32_t permissions = 0777);

// Creates an absolute host folder and its missing parents, each spelled exactly as given.
// 0 or an errno value.
int CreateHostFolders(const std::string& hostFolder);

// The host path of a child of a host folder.
std::string JoinHostPath(const std::string& hostFolder, std::string_view name);

} // namespace kortel::platform
