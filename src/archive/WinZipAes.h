#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The WinZip AES format of zip entries: compression method 99 with the real method in an
// extra record 0x9901, a salt and a two-byte password verifier in front of the data, AES
// in counter mode with a little-endian counter that starts at 1, and the first ten bytes of
// an HMAC-SHA1 over the encrypted data after them. The keys come from the password by
// PBKDF2-HMAC-SHA1 with 1,000 iterations. AE-1 keeps the CRC of the data; AE-2 stores 0 in
// its place and leans on the authentication code alone.
namespace kortel::zip {

inline constexpr std::uint16_t kMethodAes = 99;
inline constexpr std::uint16_t kExtraAes = 0x9901;
inline constexpr std::size_t kAesVerifierSize = 2;
inline constexpr std::size_t kAesCodeSize = 10;

// What the 0x9901 record of an entry says.
struct AesExtra {
    std::uint16_t version = 2; // 1: AE-1, 2: AE-2
    std::uint8_t strength = 3; // 1: AES-128, 2: AES-192, 3: AES-256
    std::uint16_t method = 0;  // the compression method of the data under the encryption

    // The salt in front of the data: 8, 12 or 16 bytes; 0 for a strength the format lacks.
    std::size_t SaltSize() const;
    // The bytes the encryption adds to the data: salt, verifier and code.
    std::size_t Overhead() const { return SaltSize() + kAesVerifierSize + kAesCodeSize; }
    // Whether the CRC field holds the CRC of the data.
    bool KeepsCrc() const { return version == 1; }
};

// The record's data (7 bytes), and its parse; nothing when it does not match the layout.
std::string BuildAesExtra(const AesExtra& aes);
std::optional<AesExtra> ParseAesExtra(std::string_view data);

// The keys of one entry, derived from the password and the entry's salt, and the running
// state of its cipher and code. Encrypt and Decrypt take the data in order, in pieces of
// any size.
class AesEntryCipher {
public:
    // Derives the keys; throws Error when the crypto library fails.
    AesEntryCipher(std::string_view password, std::uint8_t strength, std::string_view salt);
    ~AesEntryCipher();
    AesEntryCipher(AesEntryCipher&&) noexcept;
    AesEntryCipher& operator=(AesEntryCipher&&) noexcept;

    // The two bytes that let a reader test a password before it decrypts anything.
    const std::array<unsigned char, kAesVerifierSize>& Verifier() const { return verifier_; }

    void Encrypt(unsigned char* data, std::size_t size);
    void Decrypt(unsigned char* data, std::size_t size);
    // The code over everything encrypted or decrypted so far; call once, at the end.
    std::array<unsigned char, kAesCodeSize> Code();

private:
    void ApplyKeyStream(unsigned char* data, std::size_t size);
    void Authenticate(const unsigned char* data, std::size_t size);

    struct State;
    std::unique_ptr<State> state_;
    std::array<unsigned char, kAesVerifierSize> verifier_{};
};

// A new random salt of the size the strength takes.
std::string NewAesSalt(std::uint8_t strength);

} // namespace kortel::zip
