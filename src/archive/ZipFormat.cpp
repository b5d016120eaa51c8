/*
 * Converts an entry's time and name between their in-memory form and the bytes a zip header holds.
 * BuildExtraField and ParseExtraField are counterparts: the first chains records of id, size and
 * data, the second walks such a chain and fills an ExtraInfo. DecodeEntryName chooses between that
 * ExtraInfo and the raw header bytes, so the extra field has to be parsed before it. The functions
 * keep no state between calls.
 */
#include "archive/ZipFormat.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace kortel::zip {

DosDateTime ToDosDateTime(const std::tm& local) {
    const int year = local.tm_year + 1900;
    // The year field counts from 1980 and cannot go negative. Day and month count from 1, so the
    // earliest date is 0x21, not 0.
    if (year < 1980)
        return {0, static_cast<std::uint16_t>((1 << 5) | 1)};
    // Seven bits of year end at 127, which is 2107; the 29 in the seconds field stands for 58.
    if (year > 2107)
        return {static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29),
                static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31)};
    DosDateTime dos;
    // For 2024-05-17 13:45:31 the time packs 13, 45 and 15 into 0x6DAF and the date packs 44, 5
    // and 17 into 0x58B1; the odd second is lost. A leap second of 60 is held at 59, so the field
    // never passes 29.
    dos.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                          (std::min(local.tm_sec, 59) / 2));
    dos.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
    return dos;
}

std::tm FromDosDateTime(DosDateTime dos) {
    std::tm local{};
    local.tm_sec = (dos.time & 0x1F) * 2;
    local.tm_min = (dos.time >> 5) & 0x3F;
    local.tm_hour = dos.time >> 11;
    local.tm_mday = dos.date & 0x1F;
    local.tm_mon = ((dos.date >> 5) & 0x0F) - 1;
    local.tm_year = (dos.date >> 9) + 80;
    local.tm_isdst = -1;
    // A zero date field gives day 0 and month -1, which mktime would carry back into the year
    // before; both are raised to 1 January.
    if (local.tm_mday == 0)
        local.tm_mday = 1;
    if (local.tm_mon < 0)
        local.tm_mon = 0;
    return local;
}

std::string EncodeOemName(std::string_view utf8Name) {
    using platform::CodePage;
    if (auto whole = platform::FromUtf8(utf8Name, CodePage::Dos866))
        return *whole;
    std::string out;
    // One character without a form in the code page fails the conversion of the whole name, so it
    // is redone by code point: a character of several bytes becomes one "_", not one per byte.
    for (size_t pos = 0; pos < utf8Name.size();) {
        const size_t start = pos;
        platform::NextCodePoint(utf8Name, pos);
        auto one = platform::FromUtf8(utf8Name.substr(start, pos - start), CodePage::Dos866);
        out += one ? *one : std::string("_");
    }
    return out;
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t c = platform::NextCodePoint(utf8, pos);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // U+1F600 leaves 0xF600 here: its upper bits 0x3D give 0xD83D, its lower ten bits
            // 0x200 give 0xDE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c);
        }
    }
    return out;
}

std::string FromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // falls through to the replacement below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        platform::AppendCodePoint(out, c);
    }
    return out;
}

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::uint32_t Crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

} // namespace

std::string BuildExtraField(std::string_view utf8Name, std::string_view headerName,
                            std::optional<std::int64_t> modified) {
    std::string extra;
    const std::u16string wide = ToUtf16(utf8Name);
    PutU16(extra, kExtraUnicodeName);
    // Four bytes of signature, four of unit count, then two per unit: a name of 5 units gives 18.
    PutU16(extra, static_cast<std::uint16_t>(8 + 2 * wide.size()));
    PutU32(extra, kUnicodeNameSignature);
    PutU32(extra, static_cast<std::uint32_t>(wide.size()));
    for (char16_t unit : wide)
        PutU16(extra, static_cast<std::uint16_t>(unit));

    // ParseExtraField reads these four bytes back as a signed number, so a time outside 0 to
    // INT32_MAX gets no record.
    if (modified && *modified >= 0 && *modified <= INT32_MAX) {
        PutU16(extra, kExtraExtendedTime);
        PutU16(extra, 5);
        extra += '\x01'; // the time of last change follows
        PutU32(extra, static_cast<std::uint32_t>(*modified));
    }

    if (!IsAscii(utf8Name)) {
        PutU16(extra, kExtraInfoZipUnicodePath);
        PutU16(extra, static_cast<std::uint16_t>(5 + utf8Name.size()));
        extra += '\x01'; // version
        PutU32(extra, Crc(headerName));
        extra.append(utf8Name);
    }
    return extra;
}

ExtraInfo ParseExtraField(std::string_view extra, std::string_view headerName) {
    ExtraInfo info;
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const std::uint16_t id = GetU16(bytes + pos);
        const std::uint16_t size = GetU16(bytes + pos + 2);
        // A record that runs past the end leaves no way to find the next one; what was parsed
        // before it is kept.
        if (pos + 4 + size > extra.size())
            break;
        const unsigned char* data = bytes + pos + 4;
        if (id == kExtraUnicodeName && size >= 8 && GetU32(data) == kUnicodeNameSignature &&
            !info.unicodeName) {
            const std::uint32_t count = GetU32(data + 4);
            // The first test keeps the 32-bit sum in the second from wrapping: with size 18, a
            // count of 0x80000005 would also come to 18.
            if (count <= (size - 8u) / 2 && 8u + 2u * count == size) {
                std::u16string wide;
                wide.reserve(count);
                for (std::uint32_t i = 0; i < count; ++i)
                    wide += static_cast<char16_t>(GetU16(data + 8 + 2 * i));
                info.unicodeName = FromUtf16(wide);
            }
        } else if (id == kExtraZip64 && !info.zip64) {
            // Kept as raw bytes, because which values it holds depends on which header fields are
            // all ones, and those are not known here.
            info.zip64 = std::string(reinterpret_cast<const char*>(data), size);
        } else if (id == kExtraAes && !info.aes) {
            info.aes = ParseAesExtra(std::string_view(reinterpret_cast<const char*>(data), size));
        } else if (id == kExtraExtendedTime && size >= 5 && (data[0] & 1) && !info.modified) {
            // The signed cast keeps times before 1970: 0xFFFFFFFF is -1, not a moment in 2106.
            info.modified = static_cast<std::int32_t>(GetU32(data + 1));
        } else if (id == kExtraInfoZipUnicodePath && size >= 5 && data[0] == 1 &&
                   !info.infoZipPath) {
            std::string_view name(reinterpret_cast<const char*>(data + 5), size - 5u);
            // A CRC that differs means the header name was changed after this record was made, so
            // the record's name no longer applies.
            if (GetU32(data + 1) == Crc(headerName) && platform::IsValidUtf8(name))
                info.infoZipPath = std::string(name);
        }
        pos += 4 + size;
    }
    return info;
}

std::string DecodeEntryName(std::string_view rawName, std::uint16_t flags,
                            std::uint16_t versionMadeBy, const ExtraInfo& extra) {
    if (extra.unicodeName)
        return *extra.unicodeName;
    if (extra.infoZipPath)
        return *extra.infoZipPath;
    const std::uint8_t host = static_cast<std::uint8_t>(versionMadeBy >> 8);
    if ((flags & kFlagUtf8) && platform::IsValidUtf8(rawName))
        return std::string(rawName);
    // These hosts often write UTF-8 without setting the flag. The bytes must still be well formed:
    // a lone 0x80, "А" in code page 866, is not, and goes to the fallback below.
    if ((host == kHostUnix || host == kHostMacOsX) && platform::IsValidUtf8(rawName))
        return std::string(rawName);
    return platform::ToUtf8(rawName, platform::CodePage::Dos866);
}

} // namespace kortel::zip
