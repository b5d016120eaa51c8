/*
 * Starts libsodium on first need, draws random bytes through it, and converts bytes to and from
 * hexadecimal text, which needs no start.
 */
#include "platform/Sodium.h"

#include <mutex>
#include <sodium.h>

#include "platform/Error.h"

namespace kortel::platform {

void EnsureSodium() {
    static std::once_flag once;
    static bool started = false;
    // sodium_init gives 0 on the first start, 1 when already started and -1 on failure. The
    // outcome is kept, so after a failure every later call throws without trying again.
    std::call_once(once, [] { started = sodium_init() >= 0; });
    if (!started)
        throw Error("Не удалось запустить библиотеку шифрования libsodium");
}

void RandomBytes(void* data, std::size_t size) {
    EnsureSodium();
    randombytes_buf(data, size);
}

std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        // Where char is signed, a byte such as 0xFF would otherwise give a negative index.
        const unsigned char b = static_cast<unsigned char>(byte);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "4f" the digits 4 and 15 give 4 * 16 + 15 = 79.
        out += static_cast<char>(high << 4 | low);
    }
    return out;
}

} // namespace kortel::platform
