/*
 * Walks the entries of one archive, works out where a file entry would be restored and compares
 * the time of the file there with the entry's. The finds gather in counted_ and first_, which Look
 * never clears, so one object asked about several archives gives their combined result.
 */
#include "archive/NewerOnDisk.h"

#include "archive/RestoreTarget.h"
#include "archive/ZipReader.h"
#include "archive/ZipSeams.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

// The DOS time keeps even seconds only.
constexpr std::int64_t kZipTimeStep = 2;

} // namespace

void NewerOnDisk::Look(const std::string& archivePath, const std::string& restoreFolder,
                       const std::function<void()>& afterEntry) {
    const std::string folder = WithTrailingBackslash(platform::AbsoluteLogical(restoreFolder));
    const auto archiveHost = platform::HostPath(archivePath);
    if (!archiveHost)
        return;
    const zip::ZipSeams seams = zip::CurrentZipSeams();
    try {
        zip::ZipReader reader(zip::OpenFileSource(*archiveHost, archivePath), archivePath);
        zip::ZipEntry entry;
        while (reader.Next(entry)) {
            if (afterEntry)
                afterEntry();
            if (entry.IsDirectory())
                continue;
            const auto parts = RestoreParts(entry.name);
            if (!parts || parts->empty())
                continue;
            std::string logical = folder;
            for (size_t i = 0; i < parts->size(); ++i)
                logical += (i ? "\\" : "") + (*parts)[i];
            const auto host = platform::HostPath(logical);
            if (!host)
                continue;
            const auto info = platform::InspectPath(*host, platform::Links::DoNotFollow);
            // With an entry time of 100, a file changed at 102 is passed over and one changed at
            // 103 counts.
            if (!info || info->kind != platform::EntryKind::File ||
                info->modified - zip::EntryModified(entry, seams) <= kZipTimeStep)
                continue;
            // Past namesKept_ names a file is still counted, only not named.
            if (counted_.insert(*host).second && first_.size() < namesKept_)
                first_.push_back(platform::CanonicalLogical(logical));
        }
    } catch (const Error&) {
        // A missing or damaged archive: the unpacking that follows reports it.
    }
}

} // namespace kortel
