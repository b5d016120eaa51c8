/*
 * Keeps one process-wide set of seams behind a mutex, starting from the system's. Callers get a
 * copy, so a later replacement doesn't reach one already taken. A scope installs its own set and
 * puts the earlier one back, so nested scopes must end in reverse order.
 */
#include "archive/ZipSeams.h"

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Sodium.h"

namespace kortel::zip {

namespace {

void SystemRandom(unsigned char* data, std::size_t size) {
    platform::RandomBytes(data, size);
}

std::tm SystemLocalTime(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

std::time_t SystemFromLocalTime(std::tm local) {
    // mktime normalises its argument in place; here that changes only the by-value copy.
    return mktime(&local);
}

ZipSeams SystemSeams() {
    ZipSeams seams;
    seams.randomBytes = SystemRandom;
    seams.toLocalTime = SystemLocalTime;
    seams.fromLocalTime = SystemFromLocalTime;
    return seams;
}

std::mutex& SeamsMutex() {
    static std::mutex mutex;
    return mutex;
}

ZipSeams& Installed() {
    static ZipSeams seams = SystemSeams();
    return seams;
}

} // namespace

ZipSeams CurrentZipSeams() {
    std::lock_guard lock(SeamsMutex());
    // The copy is made before the lock is released.
    return Installed();
}

ScopedZipSeams::ScopedZipSeams(ZipSeams seams) {
    std::lock_guard lock(SeamsMutex());
    saved_ = Installed();
    Installed() = std::move(seams);
}

ScopedZipSeams::~ScopedZipSeams() {
    std::lock_guard lock(SeamsMutex());
    Installed() = std::move(saved_);
}

ZipSeams FixedZipSeams(unsigned seed) {
    // Copies of the function share this state and continue one sequence. Seed 0 starts it at 1;
    // the first step gives 0x42021, whose top byte is 0.
    auto state = std::make_shared<std::uint32_t>(seed * 2654435761u + 1);
    ZipSeams seams;
    seams.randomBytes = [state](unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            // xorshift32: the same sequence on every machine
            std::uint32_t x = *state;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            *state = x;
            data[i] = static_cast<unsigned char>(x >> 24);
        }
    };
    seams.toLocalTime = [](std::time_t moment) {
        std::tm utc{};
        gmtime_r(&moment, &utc);
        return utc;
    };
    seams.fromLocalTime = [](std::tm utc) { return timegm(&utc); };
    return seams;
}

} // namespace kortel::zip
