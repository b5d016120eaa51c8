#include "archive/FolderOps.h"

#include <cerrno>

#include "archive/OrderedWork.h"
#include "platform/DirectoryListing.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

using platform::DirectoryListing;
using platform::EntryKind;

// Levels whose listings stay open while a subfolder is removed; deeper ones close theirs
// and list the folder again afterwards (what was removed is gone from the new listing).
constexpr int kOpenLevels = 64;

// The logical parent of an absolute logical path without trailing backslash.
std::string ParentOf(const std::string& logical) {
    const size_t cut = logical.find_last_of('\\');
    return cut == std::string::npos ? logical : logical.substr(0, cut + 1);
}

// Removes everything in the folder `host` and then the folder itself, in listing order,
// stopping at the first failure. `failedIn` gets the logical folder in which a failure
// happened. The buffers are restored before returning.
bool RemoveTree(std::string& host, std::string& logical, int depth, std::string& failedIn,
                zip::KeepAlive& keepAlive) {
    for (int pass = 0;; ++pass) {
        DirectoryListing listing;
        if (!listing.Open(host)) {
            failedIn = ParentOf(logical);
            return false;
        }
        bool removedAny = false;
        std::string_view name;
        EntryKind kind;
        while (listing.IsOpen() || listing.Open(host)) {
            if (!listing.Next(name, kind))
                break;
            const size_t hostLength = host.size();
            const size_t logicalLength = logical.size();
            host.append("/").append(name);
            logical.append("\\").append(name);
            if (kind == EntryKind::Folder) {
                platform::ClearAttributes(host);
                if (depth + 1 >= kOpenLevels)
                    listing.Close();
                if (!RemoveTree(host, logical, depth + 1, failedIn, keepAlive))
                    return false;
            } else {
                // Files, links (as links) and anything else that is no folder.
                if (kind != EntryKind::Link)
                    platform::ClearAttributes(host);
                if (platform::RemoveFile(host) != 0) {
                    logical.resize(logicalLength);
                    failedIn = logical;
                    return false;
                }
            }
            host.resize(hostLength);
            logical.resize(logicalLength);
            removedAny = true;
            keepAlive.Beat();
        }
        listing.Close();
        platform::ClearAttributes(host);
        const int error = platform::RemoveFolder(host);
        if (error == 0)
            return true;
        // A listing may miss entries while the folder changes under it; look once more.
        if (error != ENOTEMPTY || !removedAny || pass >= 2) {
            failedIn = ParentOf(logical);
            return false;
        }
    }
}

} // namespace

bool DeleteFolderTree(const std::string& folder, const std::function<void()>& pass) {
    const std::string path = StripTrailingBackslashes(folder);
    // "X:" alone names the current folder of drive X, not its root; whatever was meant,
    // a whole drive or the current folder is never deleted this way.
    if (path.empty() || (path.size() == 2 && path[1] == ':'))
        return false;
    if (!platform::FolderExists(path))
        return false;
    const auto hostPath = platform::HostPath(path);
    if (!hostPath)
        return false;
    std::string host = *hostPath;
    std::string logical = platform::CanonicalLogical(path);
    while (logical.size() > 3 && logical.back() == '\\')
        logical.pop_back();

    const auto info = platform::InspectPath(host, platform::Links::DoNotFollow);
    if (info && info->kind == EntryKind::Link) {
        // A link to a folder: remove the link, never what it points at.
        platform::SetCurrentFolder(ParentOf(logical));
        return platform::RemoveFile(host) == 0;
    }
    if (!platform::SetCurrentFolder(logical))
        return false;
    platform::ClearAttributes(host);
    std::string failedIn;
    zip::KeepAlive keepAlive(pass);
    const bool removed = RemoveTree(host, logical, 0, failedIn, keepAlive);
    platform::SetCurrentFolder(removed ? ParentOf(logical) : failedIn);
    return removed;
}

bool DeleteHostFolderTree(const std::string& hostFolder, const std::function<void()>& pass) {
    const auto info = platform::InspectPath(hostFolder, platform::Links::DoNotFollow);
    if (!info || info->kind != EntryKind::Folder)
        return false;
    std::string host = hostFolder;
    std::string logical = hostFolder; // only names where a failure happened; not used here
    std::string failedIn;
    platform::ClearAttributes(host);
    zip::KeepAlive keepAlive(pass);
    return RemoveTree(host, logical, 0, failedIn, keepAlive);
}

void DeleteFileForced(const std::string& file) {
    if (file.empty())
        return;
    const auto host = platform::HostPath(file);
    const auto info =
        host ? platform::InspectPath(*host, platform::Links::DoNotFollow) : std::nullopt;
    if (!info || info->kind == EntryKind::Folder)
        return;
    if (info->kind == EntryKind::Link) {
        // A link counts as what it points at: a link to a folder is no file.
        const auto target = platform::InspectPath(*host);
        if (target && target->kind == EntryKind::Folder)
            return;
    } else {
        platform::ClearAttributes(*host);
    }
    platform::RemoveFile(*host);
}

bool CreateFolderPath(const std::string& folder) {
    return platform::CreateMissingFolders(folder);
}

} // namespace kortel
