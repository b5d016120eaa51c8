/*
 * Keeps a per-set text record that lets a file's digest be reused while its stamp still matches,
 * so the file need not be read again. The constructor loads the record into a map by file name,
 * lookups and additions work on that map alone, and nothing reaches the disk until Store runs. An
 * empty workspace host path switches the object off: lookups find nothing, and additions and
 * storing return at once.
 */
#include "flows/KnownDigests.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "flows/CacheRecords.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"

namespace kortel {

namespace {

constexpr char kHeader[] = "kortel known digests 1";
// A record holds a few lines a set; anything larger is not one of ours.
constexpr std::size_t kMaxRecordSize = 64 * 1024;

constexpr char kRecordKind[] = "digests";

} // namespace

KnownDigests::KnownDigests(const std::string& workspaceFolder, const std::string& setPrefix) {
    const std::string folder = CacheWorkspaceHost(workspaceFolder);
    if (folder.empty())
        return;
    workspaceHost_ = folder;
    const std::string records = CacheRecordFolder(kRecordKind, false);
    // Set before the check for a missing records folder, because Store asks for that folder again
    // and needs the name even when nothing could be loaded.
    recordName_ = CacheRecordName(workspaceHost_, setPrefix);
    if (records.empty())
        return;
    std::istringstream lines(ReadCacheRecord(records + "/" + recordName_, kMaxRecordSize));
    std::string line;
    if (!std::getline(lines, line) || line != kHeader)
        return;
    while (std::getline(lines, line)) {
        platform::RecordFields fields(line);
        Known known;
        known.stamp = platform::ReadStampFields(fields);
        const auto digest = platform::DigestFromHex(std::string(fields.Word()));
        const std::string_view name = fields.Rest();
        // A damaged line costs only its own entry; the lines after it are still read.
        if (!fields.Ok() || name.empty() || !digest)
            continue;
        known.digest = *digest;
        known_[std::string(name)] = known;
    }
}

std::optional<platform::Digest> KnownDigests::Lookup(const std::string& name,
                                                     const platform::FileStamp& stamp) const {
    const auto found = known_.find(name);
    // An unsettled stamp could also match a file changed again within the same clock step, so
    // equality alone is not enough.
    if (found == known_.end() || !stamp.OwnAndPrivate() || !found->second.stamp.SeenSettled() ||
        !found->second.stamp.SameFileAs(stamp))
        return std::nullopt;
    return found->second.digest;
}

void KnownDigests::Remember(const std::string& name, const platform::FileStamp& stamp,
                            const platform::Digest& digest) {
    // The record has one line per file with the name last, so a name may hold spaces but not a
    // line break.
    if (workspaceHost_.empty() || name.find('\n') != std::string::npos || name.empty())
        return;
    known_[name] = {stamp, digest};
}

void KnownDigests::RememberPlaced(const std::vector<IndexedMember>& members) {
    if (workspaceHost_.empty())
        return;
    for (const IndexedMember& member : members) {
        const auto stamp = platform::StampOfFile(workspaceHost_ + "/" + member.name);
        if (stamp && stamp->size == member.size)
            Remember(member.name, *stamp, member.digest);
    }
}

void KnownDigests::Store() {
    if (workspaceHost_.empty())
        return;
    // Stamps seen within a step of the file system's clock after their file's last change
    // are taken again once that step is over.
    std::int64_t settledAt = 0;
    // The latest moment wins, so one sleep serves all entries: with a step of 20, changes at 100
    // and 130 give 151.
    for (const auto& [name, known] : known_)
        if (!known.stamp.SeenSettled())
            settledAt =
                std::max(settledAt, known.stamp.changedNs + platform::FileStamp::kClockStepNs + 1);
    if (settledAt != 0) {
        const std::int64_t wait = settledAt - platform::NowNs();
        // A longer wait means a change time ahead of the clock; the sleep is skipped, and entries
        // still unsettled are dropped below.
        if (wait > 0 && wait <= 2 * platform::FileStamp::kClockStepNs)
            std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        for (auto known = known_.begin(); known != known_.end();) {
            if (!known->second.stamp.SeenSettled()) {
                const auto again = platform::StampOfFile(workspaceHost_ + "/" + known->first);
                if (!again || !again->SameFileAs(known->second.stamp) || !again->SeenSettled()) {
                    known = known_.erase(known);
                    continue;
                }
                known->second.stamp = *again;
            }
            ++known;
        }
    }

    std::string text(kHeader);
    text += '\n';
    for (const auto& [name, known] : known_) {
        platform::AppendStampFields(text, known.stamp);
        text += platform::DigestHex(known.digest);
        text += ' ';
        text += name;
        text += '\n';
    }
    const std::string records = CacheRecordFolder(kRecordKind, true);
    // The constructor reads with the same limit; a larger text is not written and the earlier
    // record stays.
    if (!records.empty() && text.size() <= kMaxRecordSize)
        platform::ReplacePrivateFileContents(records + "/" + recordName_, text);
}

} // namespace kortel
