/*
 * Turns a password and a salt into the keys of one zip entry, then encrypts or decrypts its bytes
 * in place while an HMAC runs over their encrypted form. The AesEntryCipher constructor does the
 * key derivation and sets up both OpenSSL contexts. Later calls advance the counter, key stream
 * position and MAC kept in State, so the pieces must come in the order of the data, with the code
 * taken last. The remaining functions pack and parse the seven-byte extra record and make salts of
 * a matching size.
 */
#include "archive/WinZipAes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

#include "archive/ZipFormat.h"
#include "platform/Error.h"

namespace kortel::zip {

namespace {

constexpr int kIterations = 1000;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kStreamChunk = 4096; // key stream made this many bytes at a time

// The result 0 marks an unknown strength, and the callers use it as their validity test. The salt
// is half the key: strength 3 gives a 32-byte key and a 16-byte salt.
std::size_t KeySize(std::uint8_t strength) {
    switch (strength) {
    case 1:
        return 16;
    case 2:
        return 24;
    case 3:
        return 32;
    default:
        return 0;
    }
}

// ECB serves only to encrypt counter blocks; ApplyKeyStream does the XOR itself, since OpenSSL's
// CTR mode counts big-endian. The default stands for strength 3, as the constructor has refused
// unknown values by then.
const EVP_CIPHER* BlockCipher(std::uint8_t strength) {
    switch (strength) {
    case 1:
        return EVP_aes_128_ecb();
    case 2:
        return EVP_aes_192_ecb();
    default:
        return EVP_aes_256_ecb();
    }
}

[[noreturn]] void CryptoFailed() {
    throw Error("Не удаётся зашифровать или расшифровать данные AES: ошибка библиотеки OpenSSL");
}

} // namespace

std::size_t AesExtra::SaltSize() const {
    return KeySize(strength) / 2;
}

std::string BuildAesExtra(const AesExtra& aes) {
    std::string data;
    PutU16(data, aes.version);
    data += "AE";
    data += static_cast<char>(aes.strength);
    PutU16(data, aes.method);
    return data;
}

std::optional<AesExtra> ParseAesExtra(std::string_view data) {
    // The size is tested first: substr would throw on fewer than two bytes, and the fixed offsets
    // below need all seven.
    if (data.size() != 7 || data.substr(2, 2) != "AE")
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    AesExtra aes;
    aes.version = GetU16(bytes);
    aes.strength = bytes[4];
    aes.method = GetU16(bytes + 5);
    if ((aes.version != 1 && aes.version != 2) || KeySize(aes.strength) == 0)
        return std::nullopt;
    return aes;
}

struct AesEntryCipher::State {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC_CTX* mac = nullptr;
    unsigned char counter[kBlock] = {};
    unsigned char stream[kStreamChunk] = {};
    // Starting as fully spent makes the first ApplyKeyStream with data fill the buffer.
    std::size_t streamUsed = kStreamChunk; // bytes of `stream` already spent

    // Also runs when the AesEntryCipher constructor throws halfway; both free functions accept a
    // null context.
    ~State() {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MAC_CTX_free(mac);
        OPENSSL_cleanse(stream, sizeof stream);
    }
};

AesEntryCipher::AesEntryCipher(std::string_view password, std::uint8_t strength,
                               std::string_view salt)
    : state_(std::make_unique<State>()) {
    const std::size_t keySize = KeySize(strength);
    if (keySize == 0 || salt.size() != keySize / 2)
        throw Error("Неизвестная стойкость шифрования AES");
    // Laid out as cipher key, MAC key, verifier. AES-256 fills all 66 bytes; AES-128 uses 34: the
    // keys at 0 and 16, the verifier at 32.
    unsigned char derived[2 * 32 + kAesVerifierSize];
    const std::size_t derivedSize = 2 * keySize + kAesVerifierSize;
    // Wipes the derived keys on every way out, including the throws below.
    struct Wipe {
        unsigned char* data;
        std::size_t size;
        ~Wipe() { OPENSSL_cleanse(data, size); }
    } wipe{derived, sizeof derived};
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()),
                               static_cast<int>(salt.size()), kIterations,
                               static_cast<int>(derivedSize), derived) != 1)
        CryptoFailed();
    std::memcpy(verifier_.data(), derived + 2 * keySize, kAesVerifierSize);

    state_->cipher = EVP_CIPHER_CTX_new();
    if (!state_->cipher ||
        EVP_EncryptInit_ex(state_->cipher, BlockCipher(strength), nullptr, derived, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(state_->cipher, 0) != 1)
        CryptoFailed();

    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac)
        CryptoFailed();
    state_->mac = EVP_MAC_CTX_new(hmac);
    // The context holds its own reference to the algorithm, so this one is dropped before the
    // check below can throw.
    EVP_MAC_free(hmac);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!state_->mac || EVP_MAC_init(state_->mac, derived + keySize, keySize, params) != 1)
        CryptoFailed();
}

AesEntryCipher::~AesEntryCipher() = default;
AesEntryCipher::AesEntryCipher(AesEntryCipher&&) noexcept = default;
AesEntryCipher& AesEntryCipher::operator=(AesEntryCipher&&) noexcept = default;

void AesEntryCipher::ApplyKeyStream(unsigned char* data, std::size_t size) {
    State& s = *state_;
    while (size > 0) {
        if (s.streamUsed == kStreamChunk) {
            unsigned char blocks[kStreamChunk];
            // Makes 256 counter blocks for one encryption call. The increment comes before the
            // copy, so a zeroed counter gives 1 first, and it carries only while a byte wraps to
            // 0: FF 00 becomes 00 01.
            for (std::size_t at = 0; at < kStreamChunk; at += kBlock) {
                // The counter is little-endian and starts at 1.
                for (std::size_t i = 0; i < kBlock && ++s.counter[i] == 0; ++i) {
                }
                std::memcpy(blocks + at, s.counter, kBlock);
            }
            int written = 0;
            if (EVP_EncryptUpdate(s.cipher, s.stream, &written, blocks, kStreamChunk) != 1 ||
                written != static_cast<int>(kStreamChunk))
                CryptoFailed();
            s.streamUsed = 0;
        }
        // A piece may straddle two chunks: with 4,090 bytes spent and 10 to do, 6 are taken here
        // and 4 from the next chunk.
        const std::size_t take = std::min(size, kStreamChunk - s.streamUsed);
        for (std::size_t i = 0; i < take; ++i)
            data[i] ^= s.stream[s.streamUsed + i];
        s.streamUsed += take;
        data += take;
        size -= take;
    }
}

void AesEntryCipher::Authenticate(const unsigned char* data, std::size_t size) {
    if (size > 0 && EVP_MAC_update(state_->mac, data, size) != 1)
        CryptoFailed();
}

// The code covers encrypted bytes, so the MAC comes after the XOR here and before it in Decrypt,
// where the XOR overwrites its input.
void AesEntryCipher::Encrypt(unsigned char* data, std::size_t size) {
    ApplyKeyStream(data, size);
    Authenticate(data, size);
}

void AesEntryCipher::Decrypt(unsigned char* data, std::size_t size) {
    Authenticate(data, size);
    ApplyKeyStream(data, size);
}

std::array<unsigned char, kAesCodeSize> AesEntryCipher::Code() {
    unsigned char full[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // SHA-1 gives 20 bytes, of which the first ten are kept.
    if (EVP_MAC_final(state_->mac, full, &length, sizeof full) != 1 || length < kAesCodeSize)
        CryptoFailed();
    std::array<unsigned char, kAesCodeSize> code{};
    std::memcpy(code.data(), full, kAesCodeSize);
    return code;
}

std::string NewAesSalt(std::uint8_t strength) {
    std::string salt(KeySize(strength) / 2, '\0');
    // An unknown strength gives an empty salt and ends in the same error as a failed random
    // generator.
    if (salt.empty() || RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()),
                                   static_cast<int>(salt.size())) != 1)
        CryptoFailed();
    return salt;
}

} // namespace kortel::zip
