#include "platform/PasswordCode.h"

#include <sodium.h>

#include "platform/Error.h"
#include "platform/Sodium.h"

namespace kortel::platform {

namespace {

// Part of what a stored code means: a code written once must check for ever, so the
// parameters are spelled out. 19 MiB and two passes are the smallest Argon2id settings
// commonly recommended for passwords.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u * 1024 * 1024;
static_assert(kPasswordCodeSaltSize == crypto_pwhash_SALTBYTES);
static_assert(kPasswordCodeSize == crypto_auth_hmacsha512256_BYTES);

// The key of a password and salt, wiped when it goes.
class DerivedKey {
public:
    DerivedKey(std::string_view password, std::string_view salt) {
        EnsureSodium();
        if (salt.size() != kPasswordCodeSaltSize ||
            crypto_pwhash(key_, sizeof key_, password.data(), password.size(),
                          reinterpret_cast<const unsigned char*>(salt.data()), kOpsLimit, kMemLimit,
                          crypto_pwhash_ALG_ARGON2ID13) != 0)
            throw Error("Не удалось вычислить ключ из пароля: не хватает памяти");
    }
    ~DerivedKey() { sodium_memzero(key_, sizeof key_); }
    DerivedKey(const DerivedKey&) = delete;
    DerivedKey& operator=(const DerivedKey&) = delete;

    const unsigned char* Bytes() const { return key_; }

private:
    unsigned char key_[crypto_auth_hmacsha512256_KEYBYTES];
};

} // namespace

std::string NewPasswordCodeSalt() {
    std::string salt(kPasswordCodeSaltSize, '\0');
    RandomBytes(salt.data(), salt.size());
    return salt;
}

std::string PasswordCode(std::string_view password, std::string_view salt, std::string_view text) {
    const DerivedKey key(password, salt);
    std::string code(kPasswordCodeSize, '\0');
    crypto_auth_hmacsha512256(reinterpret_cast<unsigned char*>(code.data()),
                              reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                              key.Bytes());
    return code;
}

bool PasswordCodeMatches(std::string_view password, std::string_view salt, std::string_view text,
                         std::string_view code) {
    if (code.size() != kPasswordCodeSize || salt.size() != kPasswordCodeSaltSize)
        return false;
    const DerivedKey key(password, salt);
    return crypto_auth_hmacsha512256_verify(reinterpret_cast<const unsigned char*>(code.data()),
                                            reinterpret_cast<const unsigned char*>(text.data()),
                                            text.size(), key.Bytes()) == 0;
}

} // namespace kortel::platform
