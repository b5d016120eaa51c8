#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "archive/RestoredFiles.h"
#include "archive/ZipReader.h"
#include "platform/FileStamp.h"
#include "platform/FolderWalk.h"

// Whether the file an entry is restored into already holds it, so that the entry need not be
// written: a Synchronize on an unchanged tree then rewrites nothing and keeps no backups.
namespace kortel::zip {

// What restoring an entry would leave in its target.
struct RestoredFile {
    // The time of last change it would get (whole seconds).
    std::time_t modified = 0;
    // The permission bits it would get, from those of the file it replaces.
    std::function<std::uint32_t(std::uint32_t replaced)> permissions;
};

// True only when the file `name` of `folder` (a link is not followed) is already what
// restoring `entry` would make of it: a file of this user's with the entry's size, the time
// and permission bits of `restored`, and content whose CRC-32 is the entry's. The content is
// read in pieces of bounded size; `goOn` is asked before each and false gives up. Anything
// unusual (a read error, the file changing while read, an entry without a CRC) answers false.
// `held`, when true, gets the stamp the file had before it was read (and still had after).
bool TargetHoldsEntry(const platform::OpenFolder& folder, const std::string& name,
                      const ZipEntry& entry, const RestoredFile& restored,
                      const std::function<bool()>& goOn, platform::FileStamp& held);

// The same answer without reading the file: the record's line when `record` shows the file
// holding an entry with this entry's CRC-32 by the stamp it has now, and the file is
// otherwise what restoring the entry would make of it. Nothing says nothing either way.
std::optional<RestoredFiles::Recorded>
RecordShowsEntry(RestoredFiles& record, const platform::OpenFolder& folder, const std::string& name,
                 const ZipEntry& entry, const RestoredFile& restored);

} // namespace kortel::zip
