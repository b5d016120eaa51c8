/*
 * Encrypts and decrypts bytes in place with a key stream drawn from three keys that change after
 * every byte. The constructor stirs in the password, the header goes through next and the data
 * after it, all on the same object, since each step continues from the keys the last one left.
 */
#include "archive/PkwareCrypto.h"

#include <zlib.h>

namespace kortel::zip {

namespace {

const z_crc_t* const kCrcTable = get_crc_table();

inline std::uint32_t Crc32Byte(std::uint32_t crc, unsigned char byte) {
    return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

} // namespace

PkwareCipher::PkwareCipher(std::string_view password)
    : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    for (char c : password)
        Update(static_cast<unsigned char>(c));
}

// The order matters: the second key uses the new first key, and the third uses the new second.
void PkwareCipher::Update(unsigned char plain) {
    keys_[0] = Crc32Byte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc32Byte(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

// Only the low 16 bits of the third key count: 0x100 gives temp 258, 258 * 259 = 66822, and
// shifted right by 8 its low byte is 5.
unsigned char PkwareCipher::KeyStream() const {
    const unsigned temp = (keys_[2] | 2u) & 0xFFFFu;
    return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
}

void PkwareCipher::Encrypt(unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char plain = data[i];
        data[i] = plain ^ KeyStream();
        // The plain byte is stirred in, not the encrypted one, so that Decrypt arrives at the same
        // keys.
        Update(plain);
    }
}

void PkwareCipher::Decrypt(unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char plain = data[i] ^ KeyStream();
        data[i] = plain;
        Update(plain);
    }
}

void PkwareCipher::EncryptHeader(unsigned char* header, std::uint8_t checkByte) {
    header[kEncryptionHeaderSize - 1] = checkByte;
    Encrypt(header, kEncryptionHeaderSize);
}

// One byte is compared, so about one wrong password in 256 passes too.
bool PkwareCipher::DecryptHeader(unsigned char* header, std::uint8_t checkByte) {
    Decrypt(header, kEncryptionHeaderSize);
    return header[kEncryptionHeaderSize - 1] == checkByte;
}

} // namespace kortel::zip
