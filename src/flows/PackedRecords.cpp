/*
 * Ties each archive of the workspace to a cached record of what it was packed from.
 * StorePackedRecord writes the record and PreviousEntries reads it back on a later run. Both find
 * it through RecordPath, so the workspace folder and member name must be given alike. A record is
 * trusted only after the archive's size and digest have been compared with it; otherwise the
 * caller gets null and has nothing to copy from.
 */
#include "flows/PackedRecords.h"

#include "archive/ArchivePacking.h"
#include "flows/CacheRecords.h"
#include "flows/KnownDigests.h"
#include "flows/SetCheck.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

constexpr char kRecordKind[] = "packed";
// A line an entry: a few hundred bytes each, for hundreds of thousands of files.
constexpr std::size_t kMaxRecordSize = std::size_t{256} << 20;

// The record's host path for an archive of the workspace folder; empty when there is no
// such place (with `make`: when it cannot be made).
std::string RecordPath(const std::string& workspaceFolder, const std::string& memberName,
                       bool make) {
    // The record's name is made from the workspace's host path and the member name, so equal
    // member names in two workspaces are told apart.
    const std::string workspace = CacheWorkspaceHost(workspaceFolder);
    if (workspace.empty())
        return {};
    const std::string folder = CacheRecordFolder(kRecordKind, make);
    return folder.empty() ? std::string() : folder + "/" + CacheRecordName(workspace, memberName);
}

} // namespace

std::shared_ptr<const zip::ReusableEntries>
PreviousEntries(const std::string& workspaceFolder, const std::string& memberName,
                const std::string& password, zip::EncryptionMethod encryption, KnownDigests& known,
                UserInterface& ui, const std::function<void()>& beat) {
    // Looking for a record makes no folder: `make` is false here and true when storing.
    const std::string recordPath = RecordPath(workspaceFolder, memberName, false);
    if (recordPath.empty())
        return nullptr;
    const std::string archive = WithTrailingBackslash(workspaceFolder) + memberName;
    const auto host = platform::HostPath(archive);
    if (!host || !platform::FileExists(archive))
        return nullptr;
    // The checks run from cheap to costly: the archive must exist and the record must parse before
    // a digest is asked for, which may mean reading the whole archive.
    auto packed = zip::ParsePackedArchive(ReadCacheRecord(recordPath, kMaxRecordSize), beat);
    if (!packed)
        return nullptr;
    // An archive that cannot be examined counts as one without a record, so an Error here does not
    // stop the caller.
    try {
        // One file is asked about, so the first element is its answer.
        const IndexedMember facts = MemberFacts({SetFile{memberName, archive}}, ui, &known).front();
        if (facts.size != packed->archive.size || facts.digest != packed->archive.digest)
            return nullptr;
    } catch (const Error&) {
        return nullptr;
    }
    // The record is moved from here, so it must not be used below this line.
    return OpenReusableEntries(*host, archive, std::move(*packed), password, encryption);
}

void StorePackedRecord(const std::string& workspaceFolder, const std::string& memberName,
                       const zip::PackedArchive& packed) {
    const std::string recordPath = RecordPath(workspaceFolder, memberName, true);
    if (recordPath.empty())
        return;
    const std::string text = zip::FormatPackedArchive(packed);
    // A record above 256 MiB would be too large for PreviousEntries to read. The old one is
    // removed then, since it speaks of the archive that has been replaced.
    if (text.size() <= kMaxRecordSize)
        platform::ReplacePrivateFileContents(recordPath, text);
    else
        platform::RemoveFile(recordPath);
}

} // namespace kortel
