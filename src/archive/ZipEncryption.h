#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/ZipSeams.h"

// The encryption stage of the zip writer: what an entry's compressed data go through
// before they are written, and the bytes the method puts in front of them.
namespace kortel::zip {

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
};

// Traditional PKWARE encryption of one entry, its header's random bytes from the seams.
std::unique_ptr<EntryEncryption> TraditionalEncryption(const std::string& password,
                                                       const ZipSeams& seams);

} // namespace kortel::zip
