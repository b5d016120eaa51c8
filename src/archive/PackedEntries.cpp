/*
 * Writes the record of a packed archive as lines of text, reads it back, and looks up in it the
 * entries a new archive may copy. The text is a header line, an archive line with size, digest and
 * encryption, then one line for each entry. FormatEntry and ParseEntry mirror each other field by
 * field, so a change to one needs the same change in the other. A parsed record goes into
 * ReusableEntries, whose Find hands out an entry only when SamePackedSource agrees.
 */
#include "archive/PackedEntries.h"

#include <utility>

#include "archive/ZipReader.h"

namespace kortel::zip {

namespace {

constexpr std::string_view kHeader = "kortel packed entries 1";

// These words are stored in the record, and EncryptionOfWord finds a kind by comparing against
// them; changing one makes records that hold the old word unreadable.
std::string_view EncryptionWord(PackedEncryption encryption) {
    switch (encryption) {
    case PackedEncryption::Traditional:
        return "traditional";
    case PackedEncryption::Aes256:
        return "aes256";
    case PackedEncryption::None:
        break;
    }
    return "none";
}

std::optional<PackedEncryption> EncryptionOfWord(std::string_view word) {
    for (const auto encryption :
         {PackedEncryption::None, PackedEncryption::Traditional, PackedEncryption::Aes256})
        if (EncryptionWord(encryption) == word)
            return encryption;
    return std::nullopt;
}

// Numbers come first, each followed by a space, then the byte lengths of both names, then the
// names with nothing between them. The lengths let a name contain spaces: a.txt packed from
// C:\a.txt ends the line with "5 8 a.txtC:\a.txt".
void FormatEntry(std::string& out, const PackedEntry& entry) {
    const platform::FileStamp& s = entry.stamp;
    const EntryRecord& r = entry.record;
    out += "e ";
    platform::AppendStampFields(out, s);
    for (const std::int64_t value :
         {static_cast<std::int64_t>(r.headerOffset), static_cast<std::int64_t>(entry.length),
          static_cast<std::int64_t>(r.versionMadeBy), static_cast<std::int64_t>(r.flags),
          static_cast<std::int64_t>(r.method), static_cast<std::int64_t>(r.dos.time),
          static_cast<std::int64_t>(r.dos.date), static_cast<std::int64_t>(r.crc),
          static_cast<std::int64_t>(r.compressedSize), static_cast<std::int64_t>(r.size),
          static_cast<std::int64_t>(r.externalAttributes), static_cast<std::int64_t>(r.localZip64),
          static_cast<std::int64_t>(r.versionNeeded), static_cast<std::int64_t>(r.storesCrc)}) {
        out += std::to_string(value);
        out += ' ';
    }
    out += std::to_string(entry.entryName.size());
    out += ' ';
    out += std::to_string(entry.displayName.size());
    out += ' ';
    out += entry.entryName;
    out += entry.displayName;
    out += '\n';
}

// The fields are read without a check after each one; f.Ok() is asked once at the end, before
// anything read here is returned.
std::optional<PackedEntry> ParseEntry(std::string_view line) {
    platform::RecordFields f(line);
    PackedEntry entry;
    platform::FileStamp& s = entry.stamp;
    EntryRecord& r = entry.record;
    if (f.Word() != "e")
        return std::nullopt;
    s = platform::ReadStampFields(f);
    r.headerOffset = f.Num<std::uint64_t>();
    entry.length = f.Num<std::uint64_t>();
    r.versionMadeBy = f.Num<std::uint16_t>();
    r.flags = f.Num<std::uint16_t>();
    r.method = f.Num<std::uint16_t>();
    r.dos.time = f.Num<std::uint16_t>();
    r.dos.date = f.Num<std::uint16_t>();
    r.crc = f.Num<std::uint32_t>();
    r.compressedSize = f.Num<std::uint64_t>();
    r.size = f.Num<std::uint64_t>();
    r.externalAttributes = f.Num<std::uint32_t>();
    r.localZip64 = f.Num<unsigned>() != 0;
    r.versionNeeded = f.Num<std::uint16_t>();
    r.storesCrc = f.Num<unsigned>() != 0;
    // Both lengths stand before the two names, so both must be read before the first Take.
    const auto nameSize = f.Num<std::size_t>();
    const auto displaySize = f.Num<std::size_t>();
    entry.entryName = f.Take(nameSize);
    entry.displayName = f.Take(displaySize);
    // The entry must at least hold its local header, and its size must be the file's.
    if (!f.Ok() || !f.AtEnd() || entry.entryName.empty() || s.size != r.size ||
        entry.length < kLocalHeaderSize + r.compressedSize)
        return std::nullopt;
    return entry;
}

} // namespace

// When encrypted is false the method is ignored; when it is true, anything but Aes256 counts as
// Traditional.
PackedEncryption PackedEncryptionOf(bool encrypted, EncryptionMethod method) {
    if (!encrypted)
        return PackedEncryption::None;
    return method == EncryptionMethod::Aes256 ? PackedEncryption::Aes256
                                              : PackedEncryption::Traditional;
}

std::string FormatPackedArchive(const PackedArchive& packed) {
    std::string out;
    out.reserve(64 + packed.entries.size() * 240);
    out += kHeader;
    out += "\narchive ";
    out += std::to_string(packed.archive.size);
    out += ' ';
    out += platform::DigestHex(packed.archive.digest);
    out += ' ';
    out += EncryptionWord(packed.encryption);
    out += '\n';
    // A newline in a name would split the line and make the whole record unreadable, so such an
    // entry is left out. Its file is then simply not found for copying.
    for (const PackedEntry& entry : packed.entries)
        if (entry.entryName.find('\n') == std::string::npos &&
            entry.displayName.find('\n') == std::string::npos)
            FormatEntry(out, entry);
    return out;
}

// One bad line rejects the whole record, not just its own entry. text shrinks as nextLine takes
// lines from it, and the loop ends when nothing is left; a record without entries is valid.
std::optional<PackedArchive> ParsePackedArchive(std::string_view text,
                                                const std::function<void()>& afterEntries) {
    // Every line ends with a newline: a cut record is no record.
    const auto nextLine = [&text] { return platform::TakeLine(text); };
    // A missing line compares unequal to the header too, so empty text ends here.
    if (nextLine() != kHeader)
        return std::nullopt;
    const auto archiveLine = nextLine();
    if (!archiveLine)
        return std::nullopt;
    PackedArchive packed;
    platform::RecordFields head(*archiveLine);
    if (head.Word() != "archive")
        return std::nullopt;
    packed.archive.size = head.Num<std::uint64_t>();
    // Word() moves on through the line, so the digest must be taken before the encryption word.
    const auto digest = platform::DigestFromHex(std::string(head.Word()));
    const auto encryption = EncryptionOfWord(head.Word());
    if (!head.Ok() || !head.AtEnd() || !digest || !encryption)
        return std::nullopt;
    packed.archive.digest = *digest;
    packed.encryption = *encryption;
    // The entries lie one after another in the archive, none past its end.
    std::uint64_t end = 0;
    while (!text.empty()) {
        const auto line = nextLine();
        if (!line)
            return std::nullopt;
        auto entry = ParseEntry(*line);
        // The offset is checked against the archive size first, so the subtraction cannot wrap,
        // and no sum is formed that could overflow. In an archive of 1000 bytes an entry at 900
        // may be 100 long, not 101. Gaps between entries are allowed, overlaps are not.
        if (!entry || entry->record.headerOffset < end ||
            entry->record.headerOffset > packed.archive.size ||
            entry->length > packed.archive.size - entry->record.headerOffset)
            return std::nullopt;
        end = entry->record.headerOffset + entry->length;
        packed.entries.push_back(std::move(*entry));
        if (afterEntries && packed.entries.size() % 1000 == 0)
            afterEntries();
    }
    return packed;
}

// The stored stamp must have been settled; a stamp that merely equals the present one is not
// enough.
bool SamePackedSource(const PackedEntry& packed, const std::string& entryName,
                      const std::string& displayName, const platform::FileStamp& now) {
    return packed.entryName == entryName && packed.displayName == displayName &&
           packed.stamp.SeenSettled() && packed.stamp.SameFileAs(now);
}

// byName_ holds views of the names and pointers to the entries inside packed_, so it is filled
// from the member, not from the parameter already moved from, and packed_.entries must not change
// afterwards. When two entries share a name, emplace keeps the first.
ReusableEntries::ReusableEntries(PackedArchive packed, std::unique_ptr<ByteSource> bytes)
    : packed_(std::move(packed)), bytes_(std::move(bytes)) {
    byName_.reserve(packed_.entries.size());
    for (const PackedEntry& entry : packed_.entries)
        byName_.emplace(entry.entryName, &entry);
}

// Defined here because the header only declares ByteSource, and destroying the unique_ptr needs
// the complete type.
ReusableEntries::~ReusableEntries() = default;

// The pointer returned leads into packed_ and is good only as long as this object lives.
const PackedEntry* ReusableEntries::Find(const std::string& entryName,
                                         const std::string& displayName,
                                         const platform::FileStamp& now) const {
    const auto found = byName_.find(entryName);
    if (found == byName_.end() || !SamePackedSource(*found->second, entryName, displayName, now))
        return nullptr;
    return found->second;
}

} // namespace kortel::zip
