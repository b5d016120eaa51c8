#pragma once

#include <optional>
#include <string>
#include <string_view>

// A code that proves a text was written by someone who knew a password: a key derived from
// the password and a salt (Argon2id, libsodium crypto_pwhash, with fixed parameters that
// keep it well under a tenth of a second and 20 MiB), then HMAC-SHA-512-256 of the text
// under that key. Whoever lacks the password can neither make a code that matches nor
// learn the password from one.
namespace kortel::platform {

inline constexpr std::size_t kPasswordCodeSaltSize = 16;
inline constexpr std::size_t kPasswordCodeSize = 32;

// Fresh random bytes for a salt.
std::string NewPasswordCodeSalt();

// The code of the text (kPasswordCodeSize bytes). Throws Error (never naming the password)
// when the key cannot be derived, for want of memory, or the salt has the wrong size.
std::string PasswordCode(std::string_view password, std::string_view salt, std::string_view text);

// True exactly when `code` is the code of the text under the password and salt; compared
// in constant time.
bool PasswordCodeMatches(std::string_view password, std::string_view salt, std::string_view text,
                         std::string_view code);

} // namespace kortel::platform
