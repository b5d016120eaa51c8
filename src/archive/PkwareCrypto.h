#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Traditional PKWARE encryption of zip entries: three 32-bit keys that the password and
// then every plain byte stir, and a 12-byte header in front of the data whose last byte
// lets a reader test a password before it decrypts anything.
namespace kortel::zip {

inline constexpr std::size_t kEncryptionHeaderSize = 12;

class PkwareCipher {
public:
    // The keys after the password has been stirred in (its bytes as given, UTF-8 here).
    explicit PkwareCipher(std::string_view password);

    void Encrypt(unsigned char* data, std::size_t size);
    void Decrypt(unsigned char* data, std::size_t size);

    // Builds the encryption header in place: 11 bytes of the random source, then the check
    // byte, all encrypted. The keys move on past the header.
    void EncryptHeader(unsigned char* header, std::uint8_t checkByte);

    // Decrypts a header and tells whether its last byte equals the check byte. The keys
    // move on past the header either way.
    bool DecryptHeader(unsigned char* header, std::uint8_t checkByte);

private:
    void Update(unsigned char plain);
    unsigned char KeyStream() const;

    std::uint32_t keys_[3];
};

// The check byte a writer puts last in the header: the high byte of the CRC, or, when the
// sizes and CRC follow the data (data descriptor flag), the high byte of the DOS time,
// because the CRC is not known when the header is written.
inline std::uint8_t CheckByte(std::uint16_t flags, std::uint32_t crc, std::uint16_t dosTime) {
    return (flags & 0x0008) ? static_cast<std::uint8_t>(dosTime >> 8)
                            : static_cast<std::uint8_t>(crc >> 24);
}

} // namespace kortel::zip
