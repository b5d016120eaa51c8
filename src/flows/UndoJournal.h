#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderWalk.h"
#include "platform/HostFile.h"

// The journal of one Synchronize run, "journal.txt" in the run's backup folder: the folders
// the run's configuration packs (the only places an undo of it acts on), then what the run
// replaced, deleted and made, one line each, each written before the change it names, and
// at last an end line, so that a run cut short can still be undone and is known as cut.
// UTF-8 text; paths are host paths, with "\", tab, CR and line feed escaped as "\\",
// "\t", "\r" and "\n".
namespace kortel {

// The journal's name in its run folder.
inline constexpr std::string_view kUndoJournalName = "journal.txt";

// What the host told of a file that the run put in place, so that an undo can tell
// whether the file changed since.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a file or link (a link is not followed); nothing when there is none.
std::optional<FileStamp> StampOf(const std::string& host);
// The same for an entry of an open folder.
std::optional<FileStamp> StampIn(const platform::OpenFolder& folder, const std::string& name);

struct UndoRecord {
    enum class Kind {
        Replaced,   // a file replaced; the old one kept at `backup`
        Created,    // a file where there was none
        FolderMade, // a folder where there was none
        FolderKept, // `dirdel`: a folder tree moved whole to `backup`
    };
    Kind kind = Kind::Created;
    std::string host;   // the path on this computer
    std::string backup; // Replaced, FolderKept: below the run's folder ("C/home/ivan/a.txt")
    FileStamp placed;   // Replaced, Created: the file the run put there

    bool operator==(const UndoRecord&) const = default;
};

struct UndoJournalHeader {
    std::uint64_t run = 0;    // runs count up, whatever the clock did
    std::int64_t started = 0; // seconds since 1970
};

class UndoJournalWriter {
public:
    // Creates the journal with its header and the places its run may act on, on the disk;
    // false with errno.
    bool Create(const std::string& host, const UndoJournalHeader& header,
                const std::vector<std::string>& places = {});
    // Writes one record through to the file at once, after those kept for later; false
    // with errno.
    bool Append(const UndoRecord& record);
    // Keeps a record to be written with the next Append or Flush, or once some thousand
    // bytes are waiting: one write for many records (the records of a batch of files,
    // written before any of them is placed). False with errno when a write it made failed;
    // the records waiting then are lost.
    bool AppendSoon(const UndoRecord& record);
    // Writes the records kept for later; false with errno (they are lost then).
    bool Flush();
    // Writes the records kept for later and makes every line written reach the disk; false
    // with errno.
    bool Sync();
    // Writes the end line: the run ended (also by an error), nothing more follows. False
    // with errno.
    bool End();

private:
    // Writes whole lines, or nothing.
    bool WriteLines(const std::string& lines);

    platform::HostFile file_;
    std::uint64_t size_ = 0; // the bytes of the whole lines written
    std::string waiting_;    // lines kept for later
};

struct UndoJournal {
    UndoJournalHeader header;
    // The folders (and single files) the run's configuration packs, as host paths: the run
    // restored and deleted nothing elsewhere.
    std::vector<std::string> places;
    std::vector<UndoRecord> records; // in the order written; a line cut short is left out
    bool ended = false;              // false: the run was cut short (killed, a crash)
};

// A run's journal; nothing when it is missing or no journal. With `headerOnly`, the
// records are not read.
std::optional<UndoJournal> ReadUndoJournal(const std::string& host, bool headerOnly = false);
// The journal of an open run folder, never read through a link.
std::optional<UndoJournal> ReadUndoJournal(const platform::OpenFolder& run,
                                           bool headerOnly = false);

} // namespace kortel
