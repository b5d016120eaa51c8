#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/SetIndex.h"
#include "platform/BlockDigest.h"
#include "platform/FileStamp.h"

// The digests of a set's files in the workspace folder as this computer last knew them:
// written by Save (the digests the zip writer took), by a fetch and by each check of the
// set against its index, with each file's stamp (platform/FileStamp.h). A Synchronize that
// finds a file with the same stamp takes its digest from here instead of reading gigabytes
// again. The record lies in the account's cache folder, in a folder of its own that nobody
// else may write; a file that another account may write, or that is not this account's,
// is always read. Losing the record costs only the reading.
namespace kortel {

class KnownDigests {
public:
    // The record of the set `setPrefix` in `workspaceFolder` (logical); empty when there is
    // none or it cannot be read.
    KnownDigests(const std::string& workspaceFolder, const std::string& setPrefix);

    // The digest of the file `name` of the set, when `stamp` (taken now) is the one it was
    // recorded with, the file is this account's alone and its stamp was settled then.
    std::optional<platform::Digest> Lookup(const std::string& name,
                                           const platform::FileStamp& stamp) const;

    // What a file of the set holds: `stamp` was taken once the file held what `digest` is
    // the digest of (after a Save or a fetch put it there, or before it was read for its
    // digest and found the same again after).
    void Remember(const std::string& name, const platform::FileStamp& stamp,
                  const platform::Digest& digest);

    // Files of the set just put in place by this run (a Save, a fetch), with the sizes and
    // digests they were written with: each is remembered by the stamp it has now.
    void RememberPlaced(const std::vector<IndexedMember>& members);

    // Writes the record. A stamp taken too soon after its file's last change to tell a later
    // change apart (FileStamp::SeenSettled) is taken again once the file system's clock has
    // moved on, and dropped when the file has changed meanwhile. Failures go unsaid: the
    // next run reads the files instead.
    void Store();

private:
    struct Known {
        platform::FileStamp stamp;
        platform::Digest digest{};
    };

    std::string workspaceHost_; // the workspace folder's host path, without a trailing slash
    std::string recordName_;    // the record's file name in the records folder
    std::map<std::string, Known> known_;
};

} // namespace kortel
