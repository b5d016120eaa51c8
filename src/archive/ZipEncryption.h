#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/ZipRecords.h"
#include "archive/ZipSeams.h"

// The encryption stage of the zip writer: what an entry's compressed data go through
// before they are written, the bytes the method puts in front of them and after them, and
// what it changes in the entry's records.
namespace kortel::zip {

// How the entries of an archive with a password are encrypted: the traditional PKWARE
// encryption, which every zip tool and older installations read, or WinZip AES-256.
enum class EncryptionMethod { Traditional, Aes256 };

class EntryEncryption {
public:
    virtual ~EntryEncryption() = default;
    // Bytes in front of the entry's data, counted in its compressed size.
    virtual std::size_t HeaderSize() const = 0;
    // The bytes in front of the data, for an entry of these flags, CRC (the whole file's,
    // or anything when the flags say the CRC follows the data) and DOS time.
    virtual std::string Header(std::uint16_t flags, std::uint32_t crc, std::uint16_t dosTime) = 0;
    // Encrypts the next compressed bytes in place.
    virtual void Encrypt(unsigned char* data, std::size_t size) = 0;
    // Whether the header depends on the CRC, so that an entry written before its CRC is
    // known takes the time instead and a data descriptor.
    virtual bool HeaderNeedsCrc() const { return true; }
    // Bytes after the entry's data, counted in its compressed size, and what they are
    // once every byte of the data has been encrypted.
    virtual std::size_t TrailerSize() const { return 0; }
    virtual std::string Trailer() { return {}; }
    // What the method changes in the records of the entry: its method, extra records,
    // version needed and CRC field. Called once the record's extra records are built.
    virtual void Describe(EntryRecord&) const {}
};

// Traditional PKWARE encryption of one entry, its header's random bytes from the seams.
std::unique_ptr<EntryEncryption> TraditionalEncryption(const std::string& password,
                                                       const ZipSeams& seams);

// WinZip AES-256 of one entry, of the AE-2 kind (no CRC in the records, so that the CRC
// of a small file does not give its content away): a random salt, keys derived from the
// UTF-8 password (slow on purpose: make it on a worker), the authentication code after the
// data.
std::unique_ptr<EntryEncryption> AesEncryption(std::string_view utf8Password);

} // namespace kortel::zip
