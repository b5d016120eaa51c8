#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/ZipEncryption.h"
#include "archive/ZipOutput.h"
#include "archive/ZipRecords.h"
#include "platform/FileStamp.h"

// What each entry of an archive was packed from, and where its bytes lie in the archive, so
// that the next packing of the same files copies an entry whose file has not changed as it
// stands (compressed, and encrypted where it was) instead of reading and compressing the
// file again. The record names the archive by its size and digest: it speaks of those bytes
// only, and of no other archive that takes the same name later.
namespace kortel::zip {

struct PackedEntry {
    std::string entryName;   // as the archive names it (UTF-8)
    std::string displayName; // the file it was packed from, as the user knows it
    // The file as it was seen just before it was read.
    platform::FileStamp stamp;
    // The entry's records as written; headerOffset is where its local header begins. Its
    // name bytes and extra records are not kept: they are read from its local header.
    EntryRecord record;
    // The bytes from its local header to the end of its data (and data descriptor).
    std::uint64_t length = 0;
};

// How the entries of the archive are encrypted: their bytes are only good for another
// archive of the same kind and password.
enum class PackedEncryption { None, Traditional, Aes256 };

// The kind of the entries of an archive written with a password or without (`encrypted`),
// by `method`.
PackedEncryption PackedEncryptionOf(bool encrypted, EncryptionMethod method);

struct PackedArchive {
    WrittenArchive archive; // its size and digest
    PackedEncryption encryption = PackedEncryption::None;
    std::vector<PackedEntry> entries; // in archive order
};

// The record's text, and back; nothing when the text is not a record of this form (or
// anything in it does not hold together).
std::string FormatPackedArchive(const PackedArchive& packed);
// afterEntries, when given, is called now and then (every thousand entries).
std::optional<PackedArchive> ParsePackedArchive(std::string_view text,
                                                const std::function<void()>& afterEntries = {});

// Whether an entry may be copied as it is: the file is the very one it was packed from,
// unchanged since (its stamp), under the same entry name and known by the same path, and it
// was seen settled then (platform::FileStamp::SeenSettled), so that a write in the same tick
// of the file system's clock cannot hide behind it.
bool SamePackedSource(const PackedEntry& packed, const std::string& entryName,
                      const std::string& displayName, const platform::FileStamp& now);

class ByteSource;

// The entries of an earlier archive that a new one may copy, with the archive's bytes.
// The caller has made sure that the bytes are the ones the record describes (its size and
// digest) and that the password is the same.
class ReusableEntries {
public:
    ReusableEntries(PackedArchive packed, std::unique_ptr<ByteSource> bytes);
    ~ReusableEntries();

    const PackedArchive& Packed() const { return packed_; }
    const ByteSource& Bytes() const { return *bytes_; }

    // The entry to copy for this file as it is now, or nothing.
    const PackedEntry* Find(const std::string& entryName, const std::string& displayName,
                            const platform::FileStamp& now) const;

private:
    PackedArchive packed_;
    std::unique_ptr<ByteSource> bytes_;
    std::unordered_map<std::string_view, const PackedEntry*> byName_;
};

} // namespace kortel::zip
