#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

// The compression stage of the zip writer: raw Deflate at level 1 of one piece of a file.
// A file of one piece (nearly every file of a set) is compressed in one call by libdeflate,
// about twice as fast as zlib's stream at the same ratio, and is stored as it is where
// Deflate makes it no smaller. A large file is compressed in pieces on several threads with
// zlib's stream; each piece starts with the 32 KiB before it as dictionary and ends with a
// sync flush (the last one with the end of the stream), so that the pieces, one after the
// other, form one Deflate stream. A piece that Deflate would not shrink goes in as stored
// blocks (IncompressiblePieces.h).
namespace kortel::zip {

// One piece of a file: where it lies, and what compressing it gave.
struct Piece {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool last = true; // the piece that ends the file
    // results
    std::string failure; // could not be read: why
    std::vector<unsigned char> data;
    std::uint32_t crc = 0; // of the piece's own bytes
    bool stored = false;   // a whole file whose data are its bytes as they are (method 0)
};

// The means of compressing on one thread: a Deflate stream reused for every piece.
class PieceCompressor {
public:
    PieceCompressor();
    ~PieceCompressor();
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // Reads the piece from the file and compresses it; a failure to read is left in
    // piece.failure. displayName names the file in failures.
    void Process(const std::string& hostPath, const std::string& displayName, Piece& piece);

private:
    // Compresses a whole file in input_ in one call.
    void CompressWhole(Piece& piece);
    // The libdeflate compressor, made when first wanted.
    libdeflate_compressor* WholeCompressor();
    // Lets go of a buffer that one very large piece left behind.
    void ShrinkInput();

    z_stream stream_;
    libdeflate_compressor* whole_ = nullptr; // made when a whole file comes first
    std::vector<unsigned char> input_;
};

// The CRC of two pieces one after the other, from the CRC of each.
std::uint32_t CombineCrc(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

} // namespace kortel::zip
