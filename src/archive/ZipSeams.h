#pragma once

#include <cstddef>
#include <ctime>
#include <functional>

#include "archive/ZipFormat.h"

// The things outside the archive's own inputs that change the bytes of an archive: the
// random bytes of the encryption headers, the local time zone of the DOS date and time, and
// the limits past which the writer turns to ZIP64 records. Tests replace the first two to
// write byte-exact archives, and lower the limits to reach them with small files.
namespace kortel::zip {

struct ZipSeams {
    // Fills the buffer with unpredictable bytes.
    std::function<void(unsigned char* data, std::size_t size)> randomBytes;
    // The broken-down local time of a moment (time of last change -> DOS fields).
    std::function<std::tm(std::time_t)> toLocalTime;
    // The moment of a broken-down local time (DOS fields -> time of last change).
    std::function<std::time_t(std::tm)> fromLocalTime;
    // Where the writer turns to ZIP64 records: the zip format's own limits.
    ZipLimits limits;
};

// The seams in use: the system's random source and time zone unless a test set others.
ZipSeams CurrentZipSeams();

// Replaces the seams until the object goes out of scope.
class ScopedZipSeams {
public:
    explicit ScopedZipSeams(ZipSeams seams);
    ~ScopedZipSeams();
    ScopedZipSeams(const ScopedZipSeams&) = delete;
    ScopedZipSeams& operator=(const ScopedZipSeams&) = delete;

private:
    ZipSeams saved_;
};

// Seams for byte-exact tests: a fixed byte sequence derived from `seed` and UTC in place
// of the local time zone (and the format's own limits).
ZipSeams FixedZipSeams(unsigned seed);

} // namespace kortel::zip
