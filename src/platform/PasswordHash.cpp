/*
 * Turns a password into a text field for storage and checks a password against such a field. Both
 * directions run Digest, which repeats its result only for the same salt, so the salt travels in
 * the field before the colon: 32 hex digits of salt, the colon and 64 of digest make 97
 * characters. A malformed field is simply no match, while a digest that cannot be computed throws,
 * so a shortage of memory is not mistaken for a wrong password.
 */
#include "platform/PasswordHash.h"

#include <optional>
#include <sodium.h>

#include "platform/Error.h"
#include "platform/Sodium.h"

namespace kortel::platform {

namespace {

// The parameters are part of the stored form: a field written once must verify for ever,
// so they are spelled out rather than taken from libsodium's current defaults (these are
// its "interactive" limits).
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 64u * 1024 * 1024;
constexpr size_t kSaltBytes = 16;
constexpr size_t kDigestBytes = 32;
// crypto_pwhash takes the salt as a bare pointer and reads this many bytes, so a differing size
// would read past the string.
static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);

std::optional<std::string> Digest(std::string_view salt, std::string_view password) {
    unsigned char digest[kDigestBytes];
    if (crypto_pwhash(digest, sizeof digest, password.data(), password.size(),
                      reinterpret_cast<const unsigned char*>(salt.data()), kOpsLimit, kMemLimit,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    std::string out(reinterpret_cast<const char*>(digest), sizeof digest);
    sodium_memzero(digest, sizeof digest);
    return out;
}

} // namespace

std::string HashPassword(std::string_view password) {
    EnsureSodium();
    std::string salt(kSaltBytes, '\0');
    randombytes_buf(salt.data(), salt.size());
    const std::optional<std::string> digest = Digest(salt, password);
    if (!digest)
        throw Error("Не удалось вычислить свертку пароля: не хватает памяти");
    return ToHex(salt) + ":" + ToHex(*digest);
}

bool VerifyPassword(std::string_view field, std::string_view password) {
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::optional<std::string> salt = FromHex(field.substr(0, colon));
    const std::optional<std::string> expected = FromHex(field.substr(colon + 1));
    // These sizes must hold before Digest reads the salt and sodium_memcmp reads kDigestBytes from
    // both sides.
    if (!salt || !expected || salt->size() != kSaltBytes || expected->size() != kDigestBytes)
        return false;
    EnsureSodium();
    const std::optional<std::string> digest = Digest(*salt, password);
    if (!digest)
        throw Error("Не удалось вычислить свертку пароля: не хватает памяти");
    return sodium_memcmp(digest->data(), expected->data(), kDigestBytes) == 0;
}

} // namespace kortel::platform
