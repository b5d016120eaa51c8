#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// libsodium, started once for the whole program, and the hexadecimal form in which the
// program writes the bytes of its secrets into text files.
namespace kortel::platform {

// Calls sodium_init() the first time; throws Error when libsodium cannot start.
void EnsureSodium();

// Fills a buffer with unpredictable bytes from the system's random source. Throws Error
// when libsodium cannot start.
void RandomBytes(void* data, std::size_t size);

// Upper-case hexadecimal digits, two per byte.
std::string ToHex(std::string_view bytes);

// The bytes of a text of hexadecimal digits (either case); nothing for an odd length or
// any other character.
std::optional<std::string> FromHex(std::string_view hex);

} // namespace kortel::platform
