#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/FolderWalk.h"
#include "platform/HostFolders.h"

// Where the entries of an archive go below the folder it is restored into, and the guard
// that keeps every one of them inside that folder.
namespace kortel {

// The folders and the file name of an entry below the restore folder ("a/b/c.txt" gives
// a, b, c.txt; "/" and "\" both separate, "." levels go); nothing when the name would lead
// outside it: a ".." level, an absolute name, a drive letter, a NUL.
std::optional<std::vector<std::string>> RestoreParts(std::string_view entryName);

// The folders below a restore folder as this host spells them, opened level by level from
// the restore folder (FolderWalk.h: a symbolic link of another account on the way is not
// followed): a name that exists in another letter case is the same name, as on the
// original file system. Each folder is listed once, however many entries go into it, and
// the temporary files of ours that a killed run left there are removed then.
class RestoreTree {
public:
    // `beforeMaking`, when given, is told of each folder below the restore folder before
    // the tree makes it.
    explicit RestoreTree(std::string rootHost, platform::BeforeMaking beforeMaking = {})
        : root_(std::move(rootHost)), beforeMaking_(std::move(beforeMaking)) {}

    // The folder of the first `count` parts, the restore folder itself included, made where
    // missing (the restore folder too); nothing, with `stop` set, when the walk cannot go on.
    platform::FolderHandle Folder(const std::vector<std::string>& parts, std::size_t count,
                                  platform::WalkStop& stop);

    // The name of a file in a folder of the tree: the existing entry in another letter case,
    // or the name as given.
    std::string File(const platform::OpenFolder& folder, const std::string& name);

private:
    std::string Spelling(const platform::OpenFolder& folder, std::string_view name);
    void Remember(const std::string& key, const platform::FolderHandle& folder);

    std::string root_;
    platform::BeforeMaking beforeMaking_;
    // The folders opened last, by their folded parts ("" the restore folder), newest first:
    // few enough to stay far below the limit of open files, whatever the archive holds.
    std::list<std::pair<std::string, platform::FolderHandle>> open_;
    std::unordered_map<std::string, decltype(open_)::iterator> openByKey_;
    std::unordered_map<std::string, platform::FolderNames> names_; // host folder -> its names
};

} // namespace kortel
