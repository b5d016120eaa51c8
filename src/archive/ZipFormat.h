#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "archive/WinZipAes.h"

// The bytes of the zip container that the writer and the reader share: signatures, header
// fields, the DOS date and time, and the extra records that carry entry names and times.
namespace kortel::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndOfCentralSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndOfCentralSize = 22;
inline constexpr std::size_t kZip64EndSize = 56; // without the extensible data after it
inline constexpr std::size_t kZip64LocatorSize = 20;

// Format 2.0: the version needed to extract, and the lower byte of "version made by".
inline constexpr std::uint16_t kVersion20 = 20;

// Hosts in the upper byte of "version made by".
inline constexpr std::uint8_t kHostDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;
inline constexpr std::uint8_t kHostNtfs = 10;
inline constexpr std::uint8_t kHostMacOsX = 19;

// General purpose flags.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagSuperFast = 0x0006; // Deflate option bits: fastest level
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// The file type bits of a regular file in a Unix mode (the upper half of the external
// attributes, for a Unix host).
inline constexpr std::uint32_t kUnixRegularFile = 0100000;

// DOS attributes in the low byte of the external attributes.
inline constexpr std::uint8_t kDosReadOnly = 0x01;
inline constexpr std::uint8_t kDosHidden = 0x02;
inline constexpr std::uint8_t kDosDirectory = 0x10;
inline constexpr std::uint8_t kDosArchive = 0x20;

// Extra record IDs.
inline constexpr std::uint16_t kExtraZip64 = 0x0001;               // 64-bit sizes and offset
inline constexpr std::uint16_t kExtraUnicodeName = 0x554E;         // "NU": the name in UTF-16
inline constexpr std::uint32_t kUnicodeNameSignature = 0x5843554E; // "NUCX"
inline constexpr std::uint16_t kExtraExtendedTime = 0x5455;        // "UT": Unix times
inline constexpr std::uint16_t kExtraInfoZipUnicodePath = 0x7075;  // "up": the name in UTF-8

// A header field of all ones: its value is in the ZIP64 record.
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFF;
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;

// The classic limits: a value of all ones would mean "see the ZIP64 record", so the
// largest size or offset a classic field holds is one less, and the largest entry count
// 65,534.
inline constexpr std::uint64_t kMaxClassicValue = 0xFFFFFFFEull;
inline constexpr std::uint32_t kMaxClassicEntries = 0xFFFE;

// Past these the writer puts a value in a ZIP64 record instead of its classic field.
struct ZipLimits {
    std::uint64_t maxEntrySize = kMaxClassicValue; // an entry's size and compressed size
    std::uint64_t maxOffset = kMaxClassicValue;    // offsets, and the central directory's size
    std::uint64_t maxEntries = kMaxClassicEntries; // the number of entries
};

// Little-endian integers.
inline void PutU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
inline void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void StoreU32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
inline std::uint16_t GetU16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t GetU32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
inline std::uint64_t GetU64(const unsigned char* at) {
    return static_cast<std::uint64_t>(GetU32(at)) |
           (static_cast<std::uint64_t>(GetU32(at + 4)) << 32);
}

// The DOS date and time fields (local time, two-second steps).
struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// The DOS fields of a broken-down local time; times before 1980 give 1980-01-01 00:00 and
// times after 2107 give the last moment DOS can hold.
DosDateTime ToDosDateTime(const std::tm& local);

// The broken-down local time of DOS fields (tm_isdst = -1, for mktime).
std::tm FromDosDateTime(DosDateTime dos);

// The name bytes stored in the header: code page 866 where every character has a form
// there; a character that has none is written as "_" (the Unicode records carry the real
// name).
std::string EncodeOemName(std::string_view utf8Name);

// The UTF-16 code units of a UTF-8 text.
std::u16string ToUtf16(std::string_view utf8);
// The UTF-8 text of UTF-16 code units; a lone surrogate gives U+FFFD.
std::string FromUtf16(std::u16string_view utf16);

// The extra records every entry carries: the Unicode name record, the Info-ZIP Unicode
// path (only when the header name is not plain ASCII, so that other tools restore the real
// name) and, when the time fits, the extended timestamp with the time of last change.
std::string BuildExtraField(std::string_view utf8Name, std::string_view headerName,
                            std::optional<std::int64_t> modified);

// What the extra records of an entry tell.
struct ExtraInfo {
    std::optional<std::string> unicodeName; // from the "NU" record, UTF-8
    std::optional<std::string> infoZipPath; // from the "up" record, UTF-8, CRC checked
    std::optional<std::int64_t> modified;   // from the "UT" record, seconds since 1970
    std::optional<std::string> zip64;       // the data of the ZIP64 record, 8 bytes a value
    std::optional<AesExtra> aes;            // the WinZip AES record
};

// Parses an extra field; records that do not match their layout are ignored. headerName
// is the raw name of the header, against which the "up" record's CRC is checked.
ExtraInfo ParseExtraField(std::string_view extra, std::string_view headerName);

// The entry name of a header: the "NU" record, else the Info-ZIP Unicode path, else the
// raw bytes as UTF-8 when the UTF-8 flag is set or a Unix or macOS host wrote well-formed
// UTF-8, else code page 866.
std::string DecodeEntryName(std::string_view rawName, std::uint16_t flags,
                            std::uint16_t versionMadeBy, const ExtraInfo& extra);

} // namespace kortel::zip
