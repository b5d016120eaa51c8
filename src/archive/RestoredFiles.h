#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FileStamp.h"
#include "platform/FolderWalk.h"

// What this computer last restored: for each file an entry was restored into (its host
// path), the file's stamp once it held the entry, and the entry's CRC-32. A file whose stamp
// is still the recorded one still holds what it held then (platform/FileStamp.h), so that a
// Synchronize over an unchanged tree tells its files hold their entries with one look at
// each instead of reading them all. Only files this account alone may write are vouched for
// so, and only by stamps seen a step of the file system's clock after the file's last change.
namespace kortel::zip {

class RestoredFiles {
public:
    // A record's text as Format wrote it; a line that does not read is left out.
    static RestoredFiles Parse(std::string text);
    // What this run found and placed (Confirm, Held, Placed), for the next run: the record of
    // a run holds only the files that run handled, so that files gone from the set drop out.
    std::string Format() const;
    // Whether Format would write anything but what was read.
    bool Changed() const;

    // A file as the record shows it: the line that tells of it and the CRC-32 it held.
    struct Recorded {
        std::size_t line = 0;
        std::uint32_t crc = 0;
    };
    // The file `hostPath` as it was recorded, when `now` (its stamp taken now) is the stamp
    // recorded then, that stamp was settled, and the file is this account's alone.
    std::optional<Recorded> Find(std::string_view hostPath, const platform::FileStamp& now);
    // The file of a line Find gave still holds what the line says.
    void Confirm(std::size_t line);

    // A file found holding an entry with this CRC: `stamp` was taken before its content was
    // read and found the same after. A stamp seen too soon after the file's last change is
    // not kept, and what was known of the file before is dropped.
    void Held(const std::string& hostPath, const platform::FileStamp& stamp, std::uint32_t crc);

    // A file just put in place holding an entry with this CRC. It is stamped once the file
    // system's clock has moved on past its placing, by a later call or by StampPlaced;
    // `folder` stays open till then.
    void Placed(platform::FolderHandle folder, std::string name, std::uint32_t crc);

    // Stamps the files placed and not yet stamped, after waiting out the clock's step since
    // the last was placed.
    void StampPlaced();

private:
    struct Fact {
        platform::FileStamp stamp;
        std::uint32_t crc = 0;
    };
    struct Line {
        std::size_t pathAt = 0; // where its path lies in text_
        std::size_t pathSize = 0;
        Fact fact;
        bool confirmed = false;
    };
    struct Pending {
        platform::FolderHandle folder;
        std::string name;
        std::string path; // its host path, the record's key
        std::uint32_t crc = 0;
        std::int64_t placedNs = 0;
    };

    std::string_view PathOf(const Line& line) const {
        return std::string_view(text_).substr(line.pathAt, line.pathSize);
    }
    // The line of a path, or nothing.
    std::optional<std::size_t> LineOf(std::string_view hostPath);
    // What is known of a file no longer holds (it was replaced, or changed).
    void Forget(const std::string& hostPath);
    // Stamps the oldest file placed; kept only when the stamp is settled.
    void StampOldest();

    std::string text_;        // the record as read
    std::vector<Line> lines_; // its lines, by path
    std::size_t lastFound_ = 0;
    std::map<std::string, Fact> found_; // files found and placed by this run, beside the lines
    std::deque<Pending> pending_;       // placed, not yet stamped
    std::unordered_map<const platform::OpenFolder*, std::size_t> pendingFolders_; // their files
};

} // namespace kortel::zip
