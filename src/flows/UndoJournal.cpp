/*
 * Turns a run's undo journal into lines of text and back. The writer collects record lines in a
 * buffer and writes them out at an offset it tracks itself, so Create has to come before any other
 * writer call. The reader splits the file at line feeds and sends each line to a parser that
 * mirrors the code that formatted it. A change to the line format therefore has to be made on both
 * sides. The first two lines must be right for the file to count as a journal, while a later line
 * that cannot be parsed is skipped.
 */
#include "flows/UndoJournal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace kortel {

namespace {

constexpr std::string_view kFirstLine = "kortel undo journal 1";
constexpr std::string_view kPlaceWord = "place";
constexpr std::string_view kEndLine = "end";
constexpr std::size_t kReadBlock = 64 * 1024;

// These words are the on-disk form of the kinds, so changing one makes records in existing
// journals unreadable.
constexpr std::string_view KindWord(UndoRecord::Kind kind) {
    switch (kind) {
    case UndoRecord::Kind::Replaced:
        return "replaced";
    case UndoRecord::Kind::Created:
        return "created";
    case UndoRecord::Kind::FolderMade:
        return "folder-made";
    case UndoRecord::Kind::FolderKept:
        return "folder-kept";
    }
    return "";
}

// Searches through KindWord, so both directions share one set of words. A new kind must be added
// to this list as well as to the switch, or its records would be written but skipped on reading.
std::optional<UndoRecord::Kind> KindOf(std::string_view word) {
    for (const auto kind : {UndoRecord::Kind::Replaced, UndoRecord::Kind::Created,
                            UndoRecord::Kind::FolderMade, UndoRecord::Kind::FolderKept})
        if (word == KindWord(kind))
            return kind;
    return std::nullopt;
}

// Tab separates fields and line feed ends a line, so a path may hold neither as it is. The
// backslash is escaped too, which keeps a real backslash followed by "t" distinct from an escaped
// tab.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps to the character after the backslash; a backslash that ends the text has none, so
        // the text is refused.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Returns at least one field, even for an empty line, and keeps empty fields: "a", two tabs and
// "b" give three. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> Fields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t end = line.find(separator);
        fields.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            return fields;
        line.remove_prefix(end + 1);
    }
}

// The whole text must be the number: "12x" stops at the "x" and fails the end check. Empty text
// and a value too large for the type fail through the error code.
template <class Number> bool ParseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The order of the four numbers must match ParseStamp.
std::string StampText(const FileStamp& stamp) {
    return std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " +
           std::to_string(stamp.size) + " " + std::to_string(stamp.modifiedNs);
}

std::optional<FileStamp> ParseStamp(std::string_view text) {
    const auto parts = Fields(text, ' ');
    FileStamp stamp;
    if (parts.size() != 4 || !ParseNumber(parts[0], stamp.device) ||
        !ParseNumber(parts[1], stamp.inode) || !ParseNumber(parts[2], stamp.size) ||
        !ParseNumber(parts[3], stamp.modifiedNs))
        return std::nullopt;
    return stamp;
}

std::optional<UndoRecord> ParseRecord(std::string_view line) {
    const auto fields = Fields(line, '\t');
    const auto kind = KindOf(fields[0]);
    if (!kind)
        return std::nullopt;
    // The kind decides the number of fields: Replaced has 4 (word, path, backup, stamp), Created
    // and FolderKept have 3, FolderMade has 2.
    const bool hasBackup =
        *kind == UndoRecord::Kind::Replaced || *kind == UndoRecord::Kind::FolderKept;
    const bool hasStamp = *kind == UndoRecord::Kind::Replaced || *kind == UndoRecord::Kind::Created;
    // Checked before any field after the first is indexed.
    if (fields.size() != 2u + (hasBackup ? 1 : 0) + (hasStamp ? 1 : 0))
        return std::nullopt;
    UndoRecord record;
    record.kind = *kind;
    auto host = Unescaped(fields[1]);
    if (!host || host->empty())
        return std::nullopt;
    record.host = std::move(*host);
    if (hasBackup) {
        auto backup = Unescaped(fields[2]);
        if (!backup || backup->empty())
            return std::nullopt;
        record.backup = std::move(*backup);
    }
    if (hasStamp) {
        // The stamp is the last field wherever it occurs: index 3 for Replaced, 2 for Created.
        const auto stamp = ParseStamp(fields.back());
        if (!stamp)
            return std::nullopt;
        record.placed = *stamp;
    }
    return record;
}

std::optional<UndoJournalHeader> ParseHeader(std::string_view line) {
    const auto parts = Fields(line, ' ');
    UndoJournalHeader header;
    if (parts.size() != 3 || parts[0] != "run" || !ParseNumber(parts[1], header.run) ||
        !ParseNumber(parts[2], header.started))
        return std::nullopt;
    return header;
}

} // namespace

namespace {

FileStamp StampOfInfo(const struct stat& info) {
    // Seconds and nanoseconds become one count: 5 s and 20 ns give 5000000020. The seconds are
    // widened to 64 bits before the multiplication.
    return FileStamp{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileStamp> StampOf(const std::string& host) {
    struct stat info {};
    if (lstat(host.c_str(), &info) != 0)
        return std::nullopt;
    return StampOfInfo(info);
}

std::optional<FileStamp> StampIn(const platform::OpenFolder& folder, const std::string& name) {
    struct stat info {};
    if (fstatat(folder.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return StampOfInfo(info);
}

bool UndoJournalWriter::Create(const std::string& host, const UndoJournalHeader& header,
                               const std::vector<std::string>& places) {
    // WriteLines writes at this offset, so it is reset before the first line, as are lines left
    // from an earlier journal.
    size_ = 0;
    waiting_.clear();
    if (!file_.Create(host, 0600))
        return false;
    std::string lines = std::string(kFirstLine) + '\n' + "run " + std::to_string(header.run) + " " +
                        std::to_string(header.started) + '\n';
    for (const std::string& place : places)
        lines += std::string(kPlaceWord) + '\t' + Escaped(place) + '\n';
    return WriteLines(lines) && file_.Sync();
}

namespace {

// A record's line, with its line feed.
std::string RecordLine(const UndoRecord& record) {
    std::string line(KindWord(record.kind));
    line += '\t';
    line += Escaped(record.host);
    // These two conditions must agree with hasBackup and hasStamp in ParseRecord, or the field
    // count would not match on reading.
    if (record.kind == UndoRecord::Kind::Replaced || record.kind == UndoRecord::Kind::FolderKept)
        line += '\t' + Escaped(record.backup);
    if (record.kind == UndoRecord::Kind::Replaced || record.kind == UndoRecord::Kind::Created)
        line += '\t' + StampText(record.placed);
    line += '\n';
    return line;
}

constexpr std::size_t kWaitingBytes = 64 * 1024;

} // namespace

bool UndoJournalWriter::Append(const UndoRecord& record) {
    // Goes through the buffer so that records kept by AppendSoon come first and the order holds.
    waiting_ += RecordLine(record);
    return Flush();
}

bool UndoJournalWriter::AppendSoon(const UndoRecord& record) {
    waiting_ += RecordLine(record);
    // Below the limit nothing is written and the result is true, so a write error shows only at a
    // later call.
    return waiting_.size() < kWaitingBytes || Flush();
}

bool UndoJournalWriter::Flush() {
    if (waiting_.empty())
        return true;
    const bool written = WriteLines(waiting_);
    // Emptied after a failure too, so a later Flush does not write lines whose failure was already
    // reported.
    waiting_.clear();
    return written;
}

bool UndoJournalWriter::Sync() {
    return Flush() && file_.Sync();
}

bool UndoJournalWriter::End() {
    waiting_ += std::string(kEndLine) + '\n';
    return Sync();
}

bool UndoJournalWriter::WriteLines(const std::string& lines) {
    if (!file_.WriteAt(lines.data(), lines.size(), size_)) {
        // A line written in part would spoil the line after it.
        const int error = errno;
        // Truncate may change errno, so the write's own error is saved and put back for the
        // caller.
        file_.Truncate(size_);
        errno = error;
        return false;
    }
    // Advances only after a full write, so after a failure the next lines start at the same
    // offset.
    size_ += lines.size();
    return true;
}

namespace {

// With `headerOnly`, it returns right after the second line, so `ended` stays false there and says
// nothing about the run.
std::optional<UndoJournal> ReadJournal(platform::HostFile& file, bool headerOnly) {
    if (file.Kind() != platform::EntryKind::File)
        return std::nullopt;
    UndoJournal journal;
    std::string pending;
    int lineNumber = 0;
    std::string block(kReadBlock, '\0');
    for (;;) {
        const ssize_t n = file.Read(block.data(), block.size());
        if (n <= 0)
            break; // a read error ends the journal where it was read
        pending.append(block.data(), static_cast<std::size_t>(n));
        // A block may end inside a line. With "ab", a line feed and "cd" pending, "ab" is handled,
        // start becomes 3, and "cd" stays for the next block. A last line without its line feed is
        // never parsed.
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string_view line(pending.data() + start, end - start);
            ++lineNumber;
            if (lineNumber == 1) {
                if (line != kFirstLine)
                    return std::nullopt;
            } else if (lineNumber == 2) {
                const auto header = ParseHeader(line);
                if (!header)
                    return std::nullopt;
                journal.header = *header;
                if (headerOnly)
                    return journal;
            } else if (line == kEndLine) {
                // Reading goes on after the end line.
                journal.ended = true;
            } else if (line.starts_with(kPlaceWord) && line.size() > kPlaceWord.size() &&
                       line[kPlaceWord.size()] == '\t') {
                if (auto place = Unescaped(line.substr(kPlaceWord.size() + 1)))
                    journal.places.push_back(std::move(*place));
            } else if (auto record = ParseRecord(line)) {
                journal.records.push_back(std::move(*record));
            }
        }
        pending.erase(0, start);
    }
    // Without two complete lines there was no header to read.
    if (lineNumber < 2)
        return std::nullopt;
    return journal;
}

} // namespace

std::optional<UndoJournal> ReadUndoJournal(const std::string& host, bool headerOnly) {
    platform::HostFile file;
    if (!file.Open(host))
        return std::nullopt;
    return ReadJournal(file, headerOnly);
}

std::optional<UndoJournal> ReadUndoJournal(const platform::OpenFolder& run, bool headerOnly) {
    platform::HostFile file;
    if (!file.OpenIn(run.Fd(), run.Host(), kUndoJournalName))
        return std::nullopt;
    return ReadJournal(file, headerOnly);
}

} // namespace kortel
