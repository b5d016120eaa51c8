#pragma once

#include <string>
#include <string_view>

// The one-way form of a user password: Argon2id (libsodium crypto_pwhash) with fixed
// parameters, a random 16-byte salt and a 32-byte digest, written "SALT:DIGEST" in
// upper-case hexadecimal. Nothing recovers the password from it.
namespace kortel::platform {

// A fresh salt and the digest of salt and password. Throws Error (never naming the
// password) when the hash cannot be computed, for example for want of memory.
std::string HashPassword(std::string_view password);

// True exactly when the field is a well-formed "SALT:DIGEST" and the digest of the password
// with that salt equals DIGEST; a malformed field matches nothing.
bool VerifyPassword(std::string_view field, std::string_view password);

} // namespace kortel::platform
