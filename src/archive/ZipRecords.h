#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/ZipFormat.h"

// The layout of the records the writer puts around the entries' data: the local header,
// the data descriptor, the central record and the end records. The writer decides the
// values; these functions lay them out, with ZIP64 records exactly where a value passes
// the classic limits.
namespace kortel::zip {

// One entry as its headers describe it.
struct EntryRecord {
    std::uint16_t versionMadeBy = kVersion20; // the host in the upper byte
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
    // The local header carries both sizes in a ZIP64 record (so does the data descriptor,
    // with 8-byte sizes): decided when the header is written, before the sizes are known.
    bool localZip64 = false;
    // The version the method needs to be extracted (ZIP64 records raise it to 4.5), and
    // whether the CRC fields hold the CRC (an AES entry of the AE-2 kind stores 0).
    std::uint16_t versionNeeded = kVersion20;
    bool storesCrc = true;
};

// The local header with its name and extra records.
std::string LocalHeader(const EntryRecord& entry);

// What fills in the CRC and sizes of a local header written before they were known:
// offsets from the start of the header, and the bytes to put there.
std::vector<std::pair<std::size_t, std::string>> LocalHeaderPatches(const EntryRecord& entry);

// The data descriptor that follows an entry's data when its flags say so.
std::string DataDescriptor(const EntryRecord& entry);

// The central directory record of an entry: each size past limits.maxEntrySize and an
// offset past limits.maxOffset goes to a ZIP64 record.
std::string CentralRecord(const EntryRecord& entry, const ZipLimits& limits);

// The end records of an archive whose central directory of `centralSize` bytes starts at
// `centralOffset`: the ZIP64 end record and its locator first when the count passes
// limits.maxEntries or the size or offset passes limits.maxOffset, then the classic one.
std::string EndRecords(std::uint64_t entries, std::uint64_t centralSize,
                       std::uint64_t centralOffset, const ZipLimits& limits);

} // namespace kortel::zip
