#pragma once

#include <cstddef>
#include <vector>

#include <libdeflate.h>

// Pieces of a large file that Deflate would not shrink (photographs, video, archives):
// they go into the Deflate stream as stored blocks, their bytes as they are, instead of
// being run through the compressor for nothing. Whether a piece is such is told from a few
// samples of it, compressed on their own.
namespace kortel::zip {

// True when none of the samples of the piece compresses to less than 97% of its size (and
// the piece is large enough to sample); `compressor` is a libdeflate compressor to try
// them with.
bool LooksIncompressible(libdeflate_compressor* compressor, const unsigned char* data,
                         std::size_t size);

// Appends `data` as stored Deflate blocks; the last of them ends the stream when `last`.
// The stream must be at a byte boundary (a piece before it ended with a flush), and stays
// at one.
void AppendStoredBlocks(const unsigned char* data, std::size_t size, bool last,
                        std::vector<unsigned char>& out);

} // namespace kortel::zip
