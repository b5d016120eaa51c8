#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/PackedEntries.h"
#include "archive/ZipEncryption.h"
#include "settings/UserInterface.h"

// Where Save keeps, for each archive of a set in the workspace folder, the record of what
// its entries were packed from (archive/PackedEntries.h): in the account's cache, beside the
// known digests. The next Save of the set copies the unchanged files' entries from the
// archive instead of packing them again, once it has made sure that the archive is still
// the one the record speaks of.
namespace kortel {

class KnownDigests;

// The entries of the set's archive `memberName` (as the workspace names it) that a new
// archive packed with this password and encryption may copy; nothing when there is no
// record, when the archive is not the one the record describes (its size and digest: a
// Synchronize that brought another, a file changed by hand), or when the password or the
// kind of encryption differ (OpenReusableEntries). The digest comes from `known` where it
// knows the archive as it is, else from reading it.
std::shared_ptr<const zip::ReusableEntries>
PreviousEntries(const std::string& workspaceFolder, const std::string& memberName,
                const std::string& password, zip::EncryptionMethod encryption, KnownDigests& known,
                UserInterface& ui, const std::function<void()>& beat = {});

// Keeps the record of an archive that now has the name `memberName`. Failures go unsaid:
// the next Save packs that archive afresh.
void StorePackedRecord(const std::string& workspaceFolder, const std::string& memberName,
                       const zip::PackedArchive& packed);

} // namespace kortel
