/*
 * The constructor makes the folder and the destructor empties and removes it. The host path
 * decides whether there is anything to remove, the logical path whether callers may use the
 * folder.
 */
#include "flows/PrivateFolder.h"

#include <stdlib.h>

#include <string_view>
#include <vector>

#include "platform/DirectoryListing.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "settings/mystr.h"

namespace kortel {

PrivateFolder::PrivateFolder(const std::string& parentFolder, const std::string& prefix) {
    const auto parent = platform::HostPath(parentFolder);
    if (!parent)
        return;
    // A parent of "/" becomes "", so the path starts with one slash. mkdtemp writes the fresh name
    // over the six X's in this same string.
    std::string pattern = (*parent == "/" ? "" : *parent) + "/" + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        return;
    host_ = pattern;
    // Without a logical path Folder() stays empty, yet host_ is set and the folder is still
    // removed at the end.
    if (const auto logical = platform::LogicalPath(host_))
        logical_ = WithTrailingBackslash(*logical);
}

PrivateFolder::~PrivateFolder() {
    if (host_.empty())
        return;
    // Names are collected before the first removal, so the folder does not change while it is
    // being listed.
    std::vector<std::string> names;
    platform::DirectoryListing listing;
    if (listing.Open(host_)) {
        std::string_view name;
        platform::EntryKind kind;
        while (listing.Next(name, kind))
            names.emplace_back(name);
    }
    for (const std::string& name : names)
        platform::RemoveFile(HostPathOf(name));
    platform::RemoveFolder(host_);
}

} // namespace kortel
