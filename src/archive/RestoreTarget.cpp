#include "archive/RestoreTarget.h"

#include <algorithm>

#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace kortel {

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

std::optional<std::string> RestoreTree::Folder(const std::vector<std::string>& parts, size_t count,
                                               int& error) {
    if (!rootReady_) {
        if ((error = platform::CreateHostFolders(root_)) != 0)
            return std::nullopt;
        rootReady_ = true;
    }
    std::string key;
    std::vector<std::string_view> levels;
    for (size_t i = 0; i < count; ++i) {
        key += '/';
        key += platform::FoldCase(parts[i]);
        levels.push_back(parts[i]);
    }
    if (auto known = folders_.find(key); known != folders_.end())
        return known->second;
    std::vector<std::string> made; // the levels spelled anew, so made by this call
    auto host = platform::CreateFolderLevels(
        root_, levels, error, [&](const std::string& folder, std::string_view name) {
            bool isNew = false;
            std::string spelling = Spelling(folder, name, &isNew);
            if (isNew && folderMade_)
                made.push_back(platform::JoinHostPath(folder, spelling));
            return spelling;
        });
    if (host)
        folders_.emplace(key, *host);
    for (const std::string& folder : made) {
        const auto info = host ? std::nullopt : platform::InspectPath(folder);
        if (host || (info && info->kind == platform::EntryKind::Folder))
            folderMade_(folder);
    }
    return host;
}

std::string RestoreTree::File(const std::string& folderHost, const std::string& name) {
    return platform::JoinHostPath(folderHost, Spelling(folderHost, name));
}

std::string RestoreTree::Spelling(const std::string& folderHost, std::string_view name,
                                  bool* isNew) {
    auto listed = names_.find(folderHost);
    if (listed == names_.end())
        listed = names_.emplace(folderHost, platform::FolderNames(folderHost)).first;
    if (auto found = listed->second.Find(name))
        return *found;
    // A new name: the next entry spelled another way is the same file.
    if (isNew)
        *isNew = true;
    listed->second.Add(std::string(name));
    return std::string(name);
}

} // namespace kortel
