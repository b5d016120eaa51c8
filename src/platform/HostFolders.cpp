#include "platform/HostFolders.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/DirectoryListing.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace kortel::platform {

std::optional<std::string> FindEntryWithoutCase(const std::string& hostFolder,
                                                std::string_view name) {
    if (InspectPath(JoinHostPath(hostFolder, name), Links::DoNotFollow))
        return std::string(name);
    DirectoryListing listing;
    if (!listing.Open(hostFolder))
        return std::nullopt;
    const std::string wanted = FoldCase(name);
    std::string_view entry;
    EntryKind kind;
    while (listing.Next(entry, kind)) {
        // Case folding keeps the length of every letter it changes.
        if (entry.size() == name.size() && FoldCase(entry) == wanted)
            return std::string(entry);
    }
    return std::nullopt;
}

FolderNames::FolderNames(const std::string& hostFolder) {
    DirectoryListing listing;
    if (!listing.Open(hostFolder))
        return;
    std::string_view entry;
    EntryKind kind;
    while (listing.Next(entry, kind))
        Add(std::string(entry));
}

std::optional<std::string> FolderNames::Find(std::string_view name) const {
    const std::string text(name);
    if (exact_.count(text))
        return text;
    if (auto found = folded_.find(FoldCase(name)); found != folded_.end())
        return found->second;
    return std::nullopt;
}

void FolderNames::Add(const std::string& name) {
    exact_.insert(name);
    folded_.emplace(FoldCase(name), name);
}

std::string SpellingOnDisk(const std::string& hostFolder, std::string_view name) {
    return FindEntryWithoutCase(hostFolder, name).value_or(std::string(name));
}

std::optional<std::string> CreateFolderLevels(std::string hostBase,
                                              std::span<const std::string_view> levels, int& error,
                                              const LevelSpelling& spelling,
                                              std::uint32_t permissions) {
    std::string host = std::move(hostBase);
    for (const std::string_view level : levels) {
        host = JoinHostPath(host, spelling(host, level));
        if (const auto info = InspectPath(host)) {
            if (info->kind == EntryKind::Folder)
                continue;
            error = ENOTDIR;
            return std::nullopt;
        }
        if (errno != ENOENT) {
            error = errno;
            return std::nullopt;
        }
        // Another process may make the same folder meanwhile.
        if (mkdir(host.c_str(), static_cast<mode_t>(permissions)) != 0 && errno != EEXIST) {
            error = errno;
            return std::nullopt;
        }
    }
    return host;
}

int CreateHostFolders(const std::string& hostFolder) {
    if (hostFolder.empty() || hostFolder[0] != '/')
        return EINVAL;
    const std::vector<std::string_view> levels = SplitPath(hostFolder, '/');
    int error = 0;
    const auto exact = [](const std::string&, std::string_view name) { return std::string(name); };
    return CreateFolderLevels("/", levels, error, exact) ? 0 : error;
}

std::string JoinHostPath(const std::string& hostFolder, std::string_view name) {
    std::string path = hostFolder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

} // namespace kortel::platform
