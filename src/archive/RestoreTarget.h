#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/HostFolders.h"

// Where the entries of an archive go below the folder it is restored into, and the guard
// that keeps every one of them inside that folder.
namespace kortel {

// The folders and the file name of an entry below the restore folder ("a/b/c.txt" gives
// a, b, c.txt; "/" and "\" both separate, "." levels go); nothing when the name would lead
// outside it: a ".." level, an absolute name, a drive letter, a NUL.
std::optional<std::vector<std::string>> RestoreParts(std::string_view entryName);

// The folders below a restore folder as this host spells them: a name that exists in
// another letter case is the same name, as on the original file system. Each folder is
// listed once, however many entries go into it.
class RestoreTree {
public:
    // `folderMade`, when given, is told each folder below the restore folder that the tree
    // makes.
    explicit RestoreTree(std::string rootHost,
                         std::function<void(const std::string& folderHost)> folderMade = {})
        : root_(std::move(rootHost)), folderMade_(std::move(folderMade)) {}

    // The host folder of the first `count` parts, the restore folder itself included,
    // created where missing; nothing (and the error number) when a level cannot be made.
    std::optional<std::string> Folder(const std::vector<std::string>& parts, size_t count,
                                      int& error);

    // The host path of a file in a folder of the tree: the existing file in another letter
    // case, or the name as given.
    std::string File(const std::string& folderHost, const std::string& name);

private:
    // `isNew`: the folder holds no such name yet.
    std::string Spelling(const std::string& folderHost, std::string_view name,
                         bool* isNew = nullptr);

    std::string root_;
    std::function<void(const std::string& folderHost)> folderMade_;
    bool rootReady_ = false;
    std::unordered_map<std::string, std::string> folders_;         // folded parts -> host folder
    std::unordered_map<std::string, platform::FolderNames> names_; // host folder -> its names
};

} // namespace kortel
