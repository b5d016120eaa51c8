/*
 * Reads one piece of a file, together with up to 32 KiB before it, and leaves its compressed bytes
 * and CRC in the Piece. Process chooses between libdeflate for a file of one piece, stored blocks
 * for data that look incompressible, and zlib's stream for the rest. Failures to read go into
 * piece.failure, while failures of the compressors throw. The input buffer and both compressors
 * are reused from piece to piece, so an object can serve only one Process call at a time.
 */
#include "archive/ZipCompression.h"

#include <cerrno>
#include <cstring>

#include "archive/IncompressiblePieces.h"
#include "platform/Error.h"
#include "platform/HostFile.h"

namespace kortel::zip {

namespace {

constexpr std::size_t kDictionarySize = 32768;

} // namespace

PieceCompressor::PieceCompressor() {
    // Zeroed allocator fields make zlib use its default allocator. The window bits of -15 below
    // ask for raw Deflate, without zlib's header and trailer.
    std::memset(&stream_, 0, sizeof stream_);
    if (deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("Не удаётся запустить сжатие: не хватает памяти");
}

PieceCompressor::~PieceCompressor() {
    deflateEnd(&stream_);
    libdeflate_free_compressor(whole_);
}

libdeflate_compressor* PieceCompressor::WholeCompressor() {
    if (!whole_ && !(whole_ = libdeflate_alloc_compressor(1)))
        throw Error("Не удаётся запустить сжатие: не хватает памяти");
    return whole_;
}

void PieceCompressor::CompressWhole(Piece& piece) {
    WholeCompressor();
    const auto length = static_cast<std::size_t>(piece.length);
    piece.crc = libdeflate_crc32(0, input_.data(), length);
    // Deflate that is not smaller than the data is of no use: then the bytes go as they are.
    piece.data.resize(length);
    // libdeflate returns 0 when its output does not fit, so offering one byte less than the input
    // refuses any result that is not smaller: 100 bytes must shrink to 99 or fewer. An empty file
    // is kept out because length - 1 would wrap around.
    const std::size_t produced = length == 0
                                     ? 0
                                     : libdeflate_deflate_compress(whole_, input_.data(), length,
                                                                   piece.data.data(), length - 1);
    if (produced == 0) {
        piece.stored = true;
        if (length > 0)
            std::memcpy(piece.data.data(), input_.data(), length);
    } else {
        piece.data.resize(produced);
        piece.data.shrink_to_fit();
    }
}

void PieceCompressor::Process(const std::string& hostPath, const std::string& displayName,
                              Piece& piece) {
    piece.failure.clear();
    piece.data.clear();
    piece.stored = false;
    platform::HostFile source;
    if (!source.Open(hostPath)) {
        piece.failure = SystemErrorText("Не удаётся открыть файл " + Quoted(displayName), errno);
        return;
    }
    if (source.Kind() != platform::EntryKind::File) {
        piece.failure = "Не удаётся прочитать файл " + Quoted(displayName) + ": это не файл";
        return;
    }
    // At offset 10,000 the dictionary is the 10,000 bytes from the start of the file; at 100,000
    // it is the 32,768 bytes from 67,232.
    const std::uint64_t dictionaryStart =
        piece.offset >= kDictionarySize ? piece.offset - kDictionarySize : 0;
    const std::size_t dictionaryLength = static_cast<std::size_t>(piece.offset - dictionaryStart);
    const std::size_t total = dictionaryLength + static_cast<std::size_t>(piece.length);
    input_.resize(total);
    const ssize_t got = source.ReadAt(input_.data(), total, dictionaryStart);
    if (got < 0) {
        piece.failure = SystemErrorText("Не удаётся прочитать файл " + Quoted(displayName), errno);
        return;
    }
    // A short read must fail here, or the unfilled end of input_ would be compressed as if it were
    // file data.
    if (static_cast<std::size_t>(got) < total) {
        piece.failure = "Не удаётся прочитать файл " + Quoted(displayName) +
                        ": файл стал короче, пока его читали";
        return;
    }
    if (piece.offset == 0 && piece.last) {
        CompressWhole(piece);
        ShrinkInput();
        return;
    }
    // The CRC leaves out the dictionary, whose bytes belong to earlier pieces; otherwise
    // CombineCrc would count them twice.
    unsigned char* bytes = input_.data() + dictionaryLength;
    piece.crc =
        static_cast<std::uint32_t>(crc32_z(0, bytes, static_cast<std::size_t>(piece.length)));
    if (LooksIncompressible(WholeCompressor(), bytes, static_cast<std::size_t>(piece.length))) {
        piece.data.clear();
        // piece.stored stays false: stored blocks are still Deflate data and must join the stream
        // of the neighbouring pieces.
        AppendStoredBlocks(bytes, static_cast<std::size_t>(piece.length), piece.last, piece.data);
        ShrinkInput();
        return;
    }

    // The reset drops the history of the previous piece and must come before the dictionary is
    // set.
    deflateReset(&stream_);
    if (dictionaryLength > 0)
        deflateSetDictionary(&stream_, input_.data(), static_cast<uInt>(dictionaryLength));
    piece.data.resize(deflateBound(&stream_, static_cast<uLong>(piece.length)) + 16);
    stream_.next_in = bytes;
    stream_.avail_in = static_cast<uInt>(piece.length);
    std::size_t produced = 0;
    // A sync flush ends on a byte boundary without marking a final block, so the next piece can
    // simply be appended.
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream_.next_out = piece.data.data() + produced;
        stream_.avail_out = static_cast<uInt>(piece.data.size() - produced);
        const int result = deflate(&stream_, flush);
        produced = piece.data.size() - stream_.avail_out;
        // A sync flush is complete only if output space is left over; a full buffer may mean that
        // deflate still holds bytes back.
        if (result == Z_STREAM_END || (flush == Z_SYNC_FLUSH && stream_.avail_in == 0 &&
                                       stream_.avail_out > 0 && result == Z_OK))
            break;
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw Error("Сжатие не удалось: " + Quoted(displayName));
        // Growing may move the buffer, so next_out is worked out again from produced on each
        // round.
        piece.data.resize(piece.data.size() * 2 + 64);
    }
    piece.data.resize(produced);
    piece.data.shrink_to_fit();
    ShrinkInput();
}

void PieceCompressor::ShrinkInput() {
    // The limit is 4,325,376 bytes. The swap frees the memory, which clear() would keep as
    // capacity.
    if (input_.capacity() > 4 * (kDictionarySize + (1u << 20)))
        std::vector<unsigned char>().swap(input_);
}

// Only the second length matters, but the order does too: pieces are joined from the front of the
// file to its end.
std::uint32_t CombineCrc(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
    return static_cast<std::uint32_t>(
        crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

} // namespace kortel::zip
