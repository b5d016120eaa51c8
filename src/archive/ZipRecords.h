#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archive/ZipFormat.h"

// The layout of the records the writer puts around the entries' data: the local header,
// the data descriptor, the central record and the end records. The writer decides the
// values; these functions only lay them out.
namespace kortel::zip {

// One entry as its headers describe it.
struct EntryRecord {
    std::uint16_t versionMadeBy = kVersion20;
    std::uint16_t versionNeeded = kVersion20;
    std::uint16_t flags = 0;
    std::uint16_t method = kMethodDeflated;
    DosDateTime dos;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0; // the encryption header included
    std::uint64_t size = 0;
    std::uint64_t headerOffset = 0;
    std::uint32_t externalAttributes = 0;
    std::string headerName; // the name bytes of both headers
    std::string extra;      // the extra records of both headers
};

// Where the CRC and the two sizes lie in a local header, for a writer that fills them in
// after the data.
inline constexpr std::size_t kLocalCrcOffset = 14;

// The local header with its name and extra records.
std::string LocalHeader(const EntryRecord& entry);

// The CRC and sizes of a local header (12 bytes, from kLocalCrcOffset).
std::array<unsigned char, 12> LocalCrcAndSizes(const EntryRecord& entry);

// The data descriptor that follows an entry's data when its flags say so.
std::string DataDescriptor(const EntryRecord& entry);

// The central directory record of an entry.
std::string CentralRecord(const EntryRecord& entry);

// The end of central directory record.
std::string EndOfCentral(std::uint64_t entries, std::uint64_t centralSize,
                         std::uint64_t centralOffset);

} // namespace kortel::zip
