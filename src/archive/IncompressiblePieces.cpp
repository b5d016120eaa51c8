#include "archive/IncompressiblePieces.h"

#include <algorithm>
#include <cstring>

namespace kortel::zip {

namespace {

constexpr std::size_t kSampleSize = 16 * 1024;
constexpr std::size_t kSamples = 4;
constexpr std::size_t kStoredBlockMax = 65535;

} // namespace

bool LooksIncompressible(libdeflate_compressor* compressor, const unsigned char* data,
                         std::size_t size) {
    if (size < kSamples * kSampleSize)
        return false; // too little to tell by samples: compressed as any piece
    std::vector<unsigned char> out(kSampleSize * 97 / 100);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const std::size_t at = (size - kSampleSize) * i / (kSamples - 1);
        if (libdeflate_deflate_compress(compressor, data + at, kSampleSize, out.data(),
                                        out.size()) != 0)
            return false; // it fitted: this part shrinks
    }
    return true;
}

void AppendStoredBlocks(const unsigned char* data, std::size_t size, bool last,
                        std::vector<unsigned char>& out) {
    std::size_t done = 0;
    do {
        const std::size_t length = std::min(size - done, kStoredBlockMax);
        const bool final = last && done + length == size;
        // BFINAL and BTYPE 00 in the low bits of the first byte, the rest of it padding; then
        // LEN and its complement, little-endian.
        const unsigned char header[5] = {
            static_cast<unsigned char>(final ? 1 : 0), static_cast<unsigned char>(length),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(~length),
            static_cast<unsigned char>(~length >> 8)};
        out.insert(out.end(), header, header + sizeof header);
        out.insert(out.end(), data + done, data + done + length);
        done += length;
    } while (done < size);
}

} // namespace kortel::zip
