#include "archive/ZipRecords.h"

namespace kortel::zip {

std::string LocalHeader(const EntryRecord& entry) {
    std::string header;
    header.reserve(kLocalHeaderSize + entry.headerName.size() + entry.extra.size());
    PutU32(header, kLocalHeaderSignature);
    PutU16(header, entry.versionNeeded);
    PutU16(header, entry.flags);
    PutU16(header, entry.method);
    PutU16(header, entry.dos.time);
    PutU16(header, entry.dos.date);
    PutU32(header, entry.crc);
    PutU32(header, static_cast<std::uint32_t>(entry.compressedSize));
    PutU32(header, static_cast<std::uint32_t>(entry.size));
    PutU16(header, static_cast<std::uint16_t>(entry.headerName.size()));
    PutU16(header, static_cast<std::uint16_t>(entry.extra.size()));
    header += entry.headerName;
    header += entry.extra;
    return header;
}

std::array<unsigned char, 12> LocalCrcAndSizes(const EntryRecord& entry) {
    std::array<unsigned char, 12> values{};
    StoreU32(values.data(), entry.crc);
    StoreU32(values.data() + 4, static_cast<std::uint32_t>(entry.compressedSize));
    StoreU32(values.data() + 8, static_cast<std::uint32_t>(entry.size));
    return values;
}

std::string DataDescriptor(const EntryRecord& entry) {
    std::string descriptor;
    PutU32(descriptor, kDataDescriptorSignature);
    PutU32(descriptor, entry.crc);
    PutU32(descriptor, static_cast<std::uint32_t>(entry.compressedSize));
    PutU32(descriptor, static_cast<std::uint32_t>(entry.size));
    return descriptor;
}

std::string CentralRecord(const EntryRecord& entry) {
    std::string record;
    record.reserve(kCentralHeaderSize + entry.headerName.size() + entry.extra.size());
    PutU32(record, kCentralHeaderSignature);
    PutU16(record, entry.versionMadeBy);
    PutU16(record, entry.versionNeeded);
    PutU16(record, entry.flags);
    PutU16(record, entry.method);
    PutU16(record, entry.dos.time);
    PutU16(record, entry.dos.date);
    PutU32(record, entry.crc);
    PutU32(record, static_cast<std::uint32_t>(entry.compressedSize));
    PutU32(record, static_cast<std::uint32_t>(entry.size));
    PutU16(record, static_cast<std::uint16_t>(entry.headerName.size()));
    PutU16(record, static_cast<std::uint16_t>(entry.extra.size()));
    PutU16(record, 0); // comment
    PutU16(record, 0); // disk
    PutU16(record, 0); // internal attributes
    PutU32(record, entry.externalAttributes);
    PutU32(record, static_cast<std::uint32_t>(entry.headerOffset));
    record += entry.headerName;
    record += entry.extra;
    return record;
}

std::string EndOfCentral(std::uint64_t entries, std::uint64_t centralSize,
                         std::uint64_t centralOffset) {
    std::string end;
    PutU32(end, kEndOfCentralSignature);
    PutU16(end, 0); // this disk
    PutU16(end, 0); // the disk of the central directory
    PutU16(end, static_cast<std::uint16_t>(entries));
    PutU16(end, static_cast<std::uint16_t>(entries));
    PutU32(end, static_cast<std::uint32_t>(centralSize));
    PutU32(end, static_cast<std::uint32_t>(centralOffset));
    PutU16(end, 0); // comment
    return end;
}

} // namespace kortel::zip
