#include "archive/ZipRecords.h"

#include <algorithm>

namespace kortel::zip {

namespace {

// The version needed by an entry with a ZIP64 record, and of the ZIP64 end record.
constexpr std::uint16_t kVersion45 = 45;

void PutU64(std::string& out, std::uint64_t v) {
    PutU32(out, static_cast<std::uint32_t>(v));
    PutU32(out, static_cast<std::uint32_t>(v >> 32));
}

// A 32-bit field, or the marker that sends the reader to the ZIP64 record.
std::uint32_t Field32(std::uint64_t value, bool inZip64) {
    return inZip64 ? kZip64Marker32 : static_cast<std::uint32_t>(value);
}

std::string Zip64Extra(const std::vector<std::uint64_t>& values) {
    std::string extra;
    PutU16(extra, kExtraZip64);
    PutU16(extra, static_cast<std::uint16_t>(8 * values.size()));
    for (const std::uint64_t value : values)
        PutU64(extra, value);
    return extra;
}

std::string LocalExtra(const EntryRecord& entry) {
    return entry.localZip64 ? Zip64Extra({entry.size, entry.compressedSize}) + entry.extra
                            : entry.extra;
}

// The version needed to extract: the method's, and 4.5 for ZIP64 records.
std::uint16_t Needed(const EntryRecord& entry, bool zip64) {
    return std::max<std::uint16_t>(entry.versionNeeded, zip64 ? kVersion45 : kVersion20);
}

// What the CRC fields hold.
std::uint32_t StoredCrc(const EntryRecord& entry) {
    return entry.storesCrc ? entry.crc : 0;
}

// "Version made by": the host's byte, and a version no lower than the one needed.
std::uint16_t MadeBy(const EntryRecord& entry, std::uint16_t needed) {
    const auto version = std::max<std::uint16_t>(entry.versionMadeBy & 0xFF, needed);
    return static_cast<std::uint16_t>((entry.versionMadeBy & 0xFF00) | version);
}

} // namespace

std::string LocalHeader(const EntryRecord& entry) {
    const std::string extra = LocalExtra(entry);
    std::string header;
    header.reserve(kLocalHeaderSize + entry.headerName.size() + extra.size());
    PutU32(header, kLocalHeaderSignature);
    PutU16(header, Needed(entry, entry.localZip64));
    PutU16(header, entry.flags);
    PutU16(header, entry.method);
    PutU16(header, entry.dos.time);
    PutU16(header, entry.dos.date);
    PutU32(header, StoredCrc(entry));
    PutU32(header, Field32(entry.compressedSize, entry.localZip64));
    PutU32(header, Field32(entry.size, entry.localZip64));
    PutU16(header, static_cast<std::uint16_t>(entry.headerName.size()));
    PutU16(header, static_cast<std::uint16_t>(extra.size()));
    header += entry.headerName;
    header += extra;
    return header;
}

std::vector<std::pair<std::size_t, std::string>> LocalHeaderPatches(const EntryRecord& entry) {
    std::string crc;
    PutU32(crc, StoredCrc(entry));
    std::string sizes;
    if (entry.localZip64) {
        PutU64(sizes, entry.size);
        PutU64(sizes, entry.compressedSize);
        // The values of the ZIP64 record, which comes first among the extra records.
        return {{14, crc}, {kLocalHeaderSize + entry.headerName.size() + 4, sizes}};
    }
    PutU32(sizes, static_cast<std::uint32_t>(entry.compressedSize));
    PutU32(sizes, static_cast<std::uint32_t>(entry.size));
    return {{14, crc + sizes}};
}

std::string DataDescriptor(const EntryRecord& entry) {
    std::string descriptor;
    PutU32(descriptor, kDataDescriptorSignature);
    PutU32(descriptor, StoredCrc(entry));
    if (entry.localZip64) {
        PutU64(descriptor, entry.compressedSize);
        PutU64(descriptor, entry.size);
    } else {
        PutU32(descriptor, static_cast<std::uint32_t>(entry.compressedSize));
        PutU32(descriptor, static_cast<std::uint32_t>(entry.size));
    }
    return descriptor;
}

std::string CentralRecord(const EntryRecord& entry, const ZipLimits& limits) {
    const bool bigSize = entry.size > limits.maxEntrySize;
    const bool bigCompressed = entry.compressedSize > limits.maxEntrySize;
    const bool bigOffset = entry.headerOffset > limits.maxOffset;
    std::vector<std::uint64_t> values; // in the order the ZIP64 record keeps them
    if (bigSize)
        values.push_back(entry.size);
    if (bigCompressed)
        values.push_back(entry.compressedSize);
    if (bigOffset)
        values.push_back(entry.headerOffset);
    const std::string extra = values.empty() ? entry.extra : Zip64Extra(values) + entry.extra;
    const std::uint16_t needed = Needed(entry, !values.empty() || entry.localZip64);

    std::string record;
    record.reserve(kCentralHeaderSize + entry.headerName.size() + extra.size());
    PutU32(record, kCentralHeaderSignature);
    PutU16(record, MadeBy(entry, needed));
    PutU16(record, needed);
    PutU16(record, entry.flags);
    PutU16(record, entry.method);
    PutU16(record, entry.dos.time);
    PutU16(record, entry.dos.date);
    PutU32(record, StoredCrc(entry));
    PutU32(record, Field32(entry.compressedSize, bigCompressed));
    PutU32(record, Field32(entry.size, bigSize));
    PutU16(record, static_cast<std::uint16_t>(entry.headerName.size()));
    PutU16(record, static_cast<std::uint16_t>(extra.size()));
    PutU16(record, 0); // comment
    PutU16(record, 0); // disk
    PutU16(record, 0); // internal attributes
    PutU32(record, entry.externalAttributes);
    PutU32(record, Field32(entry.headerOffset, bigOffset));
    record += entry.headerName;
    record += extra;
    return record;
}

std::string EndRecords(std::uint64_t entries, std::uint64_t centralSize,
                       std::uint64_t centralOffset, const ZipLimits& limits) {
    const bool manyEntries = entries > limits.maxEntries;
    const bool bigSize = centralSize > limits.maxOffset;
    const bool bigOffset = centralOffset > limits.maxOffset;
    std::string end;
    if (manyEntries || bigSize || bigOffset) {
        const std::uint64_t zip64EndOffset = centralOffset + centralSize;
        PutU32(end, kZip64EndSignature);
        PutU64(end, kZip64EndSize - 12); // the size of the rest of the record
        PutU16(end, static_cast<std::uint16_t>(kHostUnix << 8 | kVersion45));
        PutU16(end, kVersion45);
        PutU32(end, 0); // this disk
        PutU32(end, 0); // the disk of the central directory
        PutU64(end, entries);
        PutU64(end, entries);
        PutU64(end, centralSize);
        PutU64(end, centralOffset);
        PutU32(end, kZip64LocatorSignature);
        PutU32(end, 0); // the disk of the ZIP64 end record
        PutU64(end, zip64EndOffset);
        PutU32(end, 1); // disks in all
    }
    const std::uint16_t count = manyEntries ? kZip64Marker16 : static_cast<std::uint16_t>(entries);
    PutU32(end, kEndOfCentralSignature);
    PutU16(end, 0); // this disk
    PutU16(end, 0); // the disk of the central directory
    PutU16(end, count);
    PutU16(end, count);
    PutU32(end, Field32(centralSize, bigSize));
    PutU32(end, Field32(centralOffset, bigOffset));
    PutU16(end, 0); // comment
    return end;
}

} // namespace kortel::zip
