/*
 * Loads and stores the record of restored files as one cache file per workspace folder and set
 * prefix; both directions must build its name alike, or a stored record is not found again.
 */
#include "flows/RestoredRecords.h"

#include "flows/CacheRecords.h"
#include "platform/FileOps.h"

namespace kortel {

namespace {

constexpr char kRecordKind[] = "restored";
// A line a file, of a hundred bytes or so: far more than any set holds.
constexpr std::size_t kMaxRecordSize = 256 * 1024 * 1024;

} // namespace

zip::RestoredFiles ReadRestoredRecord(const std::string& workspaceFolder,
                                      const std::string& setPrefix) {
    const std::string workspace = CacheWorkspaceHost(workspaceFolder);
    const std::string records = CacheRecordFolder(kRecordKind, false);
    // With an empty records folder the path below would begin at the root "/".
    if (workspace.empty() || records.empty())
        return {};
    return zip::RestoredFiles::Parse(
        ReadCacheRecord(records + "/" + CacheRecordName(workspace, setPrefix), kMaxRecordSize));
}

void StoreRestoredRecord(const std::string& workspaceFolder, const std::string& setPrefix,
                         zip::RestoredFiles& files) {
    // Comes before Changed and Format so that both see the stamped files.
    files.StampPlaced();
    if (!files.Changed())
        return; // the record says it already
    const std::string workspace = CacheWorkspaceHost(workspaceFolder);
    if (workspace.empty())
        return;
    const std::string records = CacheRecordFolder(kRecordKind, true);
    const std::string text = files.Format();
    // Text over the limit that reading also passes is not written, and an earlier record stays in
    // place.
    if (!records.empty() && text.size() <= kMaxRecordSize)
        platform::ReplacePrivateFileContents(records + "/" + CacheRecordName(workspace, setPrefix),
                                             text);
}

} // namespace kortel
