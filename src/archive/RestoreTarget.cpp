/*
 * Splits entry names into path parts below the restore folder and opens the folders they lead
 * through, making those that are not there. RestoreTree starts at the deepest folder it still
 * holds open and goes down level by level, keeping up to kFoldersOpen of them in open_, the latest
 * used first. Names already on disk keep their spelling.
 */
#include "archive/RestoreTarget.h"

#include <algorithm>

#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace kortel {

namespace {

constexpr std::size_t kFoldersOpen = 64;

} // namespace

// Absolute names, drive letters and ".." refuse the whole name instead of being resolved, while
// "." is dropped: a/./b gives a and b, a/../b gives nothing.
std::optional<std::vector<std::string>> RestoreParts(std::string_view entryName) {
    if (entryName.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string path(entryName);
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!path.empty() && path[0] == '\\')
        return std::nullopt;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    for (const std::string_view part : platform::SplitPath(path)) {
        if (part == "..")
            return std::nullopt;
        if (part != ".")
            parts.emplace_back(part);
    }
    return parts;
}

platform::FolderHandle RestoreTree::Folder(const std::vector<std::string>& parts, std::size_t count,
                                           platform::WalkStop& stop) {
    // The keys of the levels: "", "/a", "/a/b", …; the walk starts at the deepest one open.
    std::vector<std::string> keys{""};
    for (std::size_t i = 0; i < count; ++i)
        keys.push_back(keys.back() + "/" + platform::FoldCase(parts[i]));
    // After a find, level is the depth of that folder: for a/b/c with only /a open it is 1, and
    // the walk goes on with b.
    std::size_t level = count + 1;
    platform::FolderHandle folder;
    while (!folder && level-- > 0) {
        if (const auto known = openByKey_.find(keys[level]); known != openByKey_.end()) {
            folder = known->second->second;
            open_.splice(open_.begin(), open_, known->second);
        }
    }
    if (!folder) {
        // The search ran level down past zero and wrapped it, so it must be set again before the
        // walk.
        level = 0;
        if ((stop.error = platform::CreateHostFolders(root_)) != 0)
            return nullptr;
        folder = platform::OpenFolderPath(root_, stop.error);
        if (!folder)
            return nullptr;
        Remember(keys[0], folder);
    }
    platform::WalkOptions options;
    options.make = true;
    options.beforeMaking = beforeMaking_;
    for (; level < count; ++level) {
        folder = platform::OpenLevel(folder, Spelling(*folder, parts[level]), options, stop);
        if (!folder)
            return nullptr;
        Remember(keys[level + 1], folder);
    }
    return folder;
}

std::string RestoreTree::File(const platform::OpenFolder& folder, const std::string& name) {
    return Spelling(folder, name);
}

void RestoreTree::Remember(const std::string& key, const platform::FolderHandle& folder) {
    if (const auto known = openByKey_.find(key); known != openByKey_.end()) {
        open_.erase(known->second);
        openByKey_.erase(known);
    }
    open_.emplace_front(key, folder);
    openByKey_[key] = open_.begin();
    if (open_.size() > kFoldersOpen) {
        // The map entry goes first, because its key is read from the list node that pop_back
        // destroys.
        openByKey_.erase(open_.back().first);
        open_.pop_back();
    }
}

std::string RestoreTree::Spelling(const platform::OpenFolder& folder, std::string_view name) {
    auto listed = names_.find(folder.Host());
    if (listed == names_.end()) {
        platform::FolderNames names;
        platform::ListFolder(folder, [&](std::string_view entry) {
            if (!platform::RemoveIfLeftover(folder, entry))
                names.Add(std::string(entry));
        });
        listed = names_.emplace(folder.Host(), std::move(names)).first;
    }
    if (auto found = listed->second.Find(name))
        return *found;
    // A new name: the next entry spelled another way is the same file.
    listed->second.Add(std::string(name));
    return std::string(name);
}

} // namespace kortel
