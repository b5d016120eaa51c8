#include "archive/FileSearch.h"

#include <cerrno>
#include <climits>

#include "platform/DirectoryListing.h"
#include "platform/Error.h"
#include "platform/Paths.h"

namespace kortel {

namespace {

using platform::DirectoryListing;
using platform::EntryKind;

// Levels of the tree whose listings stay open while their subfolders are searched. A
// deeper level closes its listing before descending and opens it again afterwards, so the
// search never runs out of file descriptors however deep the tree is.
constexpr size_t kOpenLevels = 64;

struct Level {
    DirectoryListing listing;
    platform::FileIdentity identity; // the folder itself, to tell a link back to it
    size_t hostLength;               // length of this folder's host path in the shared buffer
    size_t logicalLength;            // length of this folder's logical path (with its backslash)
    size_t entriesRead;              // entries taken from the listing so far
};

// True when the folder is one of the levels being searched: a link to it would lead round.
bool OnCurrentPath(const std::vector<Level>& levels, const platform::FileIdentity& folder) {
    for (const Level& level : levels)
        if (level.identity == folder)
            return true;
    return false;
}

// Opens a level's listing again after a subfolder and skips the entries already taken.
void Reopen(Level& level, const std::string& host, const std::string& logical) {
    if (!level.listing.Open(host.substr(0, level.hostLength)))
        throw Error(SystemErrorText(
            "Не удалось снова открыть папку " + logical.substr(0, level.logicalLength), errno));
    std::string_view name;
    EntryKind kind;
    for (size_t i = 0; i < level.entriesRead; ++i)
        if (!level.listing.Next(name, kind))
            break;
}

} // namespace

void FindFiles(const std::string& mask, const std::string& folder, bool recursive,
               std::vector<std::string>& list, const std::function<void()>& afterEntry) {
    if (folder.empty())
        return;
    std::string start = folder;
    if (start.back() != '\\')
        start += '\\';
    if (!platform::SetCurrentFolder(start))
        return;
    // The current folder holds the searched folder as it is spelled on disk.
    std::string logical = platform::CurrentFolder();
    const auto hostPath = platform::HostPath(logical);
    if (!hostPath)
        return;
    std::string host = *hostPath;
    if (host.back() != '/')
        host += '/';

    const bool everyFile = mask == "*.*";
    const MaskMatcher matcher(mask);

    DirectoryListing top;
    if (!top.Open(host))
        return;
    std::vector<Level> levels;
    levels.push_back({std::move(top), {}, host.size(), logical.size(), 0});
    levels.back().identity = levels.back().listing.Identity().value_or(platform::FileIdentity{});

    while (!levels.empty()) {
        Level& level = levels.back();
        if (!level.listing.IsOpen())
            Reopen(level, host, logical);
        std::string_view name;
        EntryKind kind;
        if (!level.listing.Next(name, kind)) {
            levels.pop_back();
            if (!levels.empty()) {
                host.resize(levels.back().hostLength);
                logical.resize(levels.back().logicalLength);
            }
            continue;
        }
        ++level.entriesRead;
        if (afterEntry)
            afterEntry();
        const bool link = kind == EntryKind::Link;
        if (link)
            kind = level.listing.LinkTarget(name.data()); // a link counts as what it points at
        if (kind == EntryKind::File) {
            if (!everyFile) {
                matcher.ThrowIfInvalid();
                if (!matcher.Matches(name))
                    continue;
            }
            std::string& path = list.emplace_back();
            path.reserve(logical.size() + name.size());
            path.append(logical).append(name);
        } else if (kind == EntryKind::Folder && recursive) {
            // A folder whose path the host cannot take is skipped, like one that cannot be
            // entered.
            if (host.size() + name.size() + 1 >= PATH_MAX)
                continue;
            DirectoryListing child;
            if (!child.OpenChild(level.listing, name.data(),
                                 link ? platform::Links::Follow : platform::Links::DoNotFollow))
                continue;
            const auto identity = child.Identity();
            // A link to a folder on the current path is not entered, so that a link back up
            // the tree ends; two links to one folder from elsewhere both count.
            if (!identity || (link && OnCurrentPath(levels, *identity)))
                continue;
            host.append(name).push_back('/');
            logical.append(name).push_back('\\');
            if (levels.size() >= kOpenLevels)
                level.listing.Close(); // `name` is gone from here on
            levels.push_back({std::move(child), *identity, host.size(), logical.size(), 0});
        }
    }
}

} // namespace kortel
