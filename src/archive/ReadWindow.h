#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/ZipReader.h"

// Reads a byte source through a window of bounded size, so that many small neighbouring
// pieces (the entries a new archive copies from the previous one, one after another) cost
// one read a window instead of one each.
namespace kortel::zip {

class ReadWindow {
public:
    static constexpr std::size_t kSize = std::size_t{1} << 20;

    // The bytes [offset, offset + length) of `source`, `length` at most kSize; valid until the
    // next call. When they are not in the window, `fill` bytes from `offset` on (at least
    // `length`, at most kSize) are read into it. Nothing when the source ends before them.
    // Throws as the source does.
    const unsigned char* View(const ByteSource& source, std::uint64_t offset, std::size_t length,
                              std::size_t fill = kSize) {
        if (offset < start_ || offset + length > start_ + held_) {
            if (length > kSize)
                return nullptr;
            fill = fill < length ? length : fill > kSize ? kSize : fill;
            bytes_.resize(kSize);
            start_ = offset;
            held_ = source.ReadAt(offset, bytes_.data(), fill);
            if (held_ < length)
                return nullptr;
        }
        return bytes_.data() + (offset - start_);
    }

private:
    std::vector<unsigned char> bytes_;
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
};

} // namespace kortel::zip
