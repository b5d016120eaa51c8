#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The digest by which a set's index knows each of its files: SHA-256 over a fixed label,
// the SHA-256 of each 1 MiB block of the file in order, and the file's size. Hashing block
// by block lets a writer that goes back to patch a few bytes it wrote earlier (the zip
// writer fills in the CRC and sizes of a large entry's header after its data) compute the
// digest as it writes, holding only the blocks it will still patch, and lets anyone else
// compute it in one pass over the file. Whole blocks are hashed on a thread of the digest's
// own, a few at a time, while the caller goes on writing or reading the next.
namespace kortel::platform {

inline constexpr std::size_t kDigestBlockSize = std::size_t{1} << 20;

using Digest = std::array<unsigned char, 32>;

class BlockDigest {
public:
    BlockDigest();
    ~BlockDigest();
    BlockDigest(const BlockDigest&) = delete;
    BlockDigest& operator=(const BlockDigest&) = delete;

    // Bytes at the current end of the file.
    void Append(const void* data, std::size_t size);

    // Bytes in [offset, offset + length) will still change (Patch) or the file will be cut
    // back into them (Truncate): their blocks are kept until Release. One hold at a time;
    // `offset` must not lie before the block being filled.
    void Hold(std::uint64_t offset, std::uint64_t length);
    // Overwrites bytes written already, inside the held range or in the block being filled.
    void Patch(std::uint64_t offset, const void* data, std::size_t size);
    // Cuts the file back to `size`, which lies in the held range or in the block being
    // filled.
    void Truncate(std::uint64_t size);
    // The held blocks will not change any more.
    void Release();

    std::uint64_t Size() const { return size_; }

    // The digest of the file as written; no more bytes may follow.
    Digest Finish();

private:
    // A whole block, to be hashed unless it is held.
    void Complete(std::uint64_t index, std::vector<unsigned char>&& block);
    // Hands a block that will not change to the hashing thread.
    void HandOver(std::uint64_t index, std::vector<unsigned char>&& block);
    // Takes the digests the thread has finished (with `all`, once it has finished every
    // block handed over) and feeds those now in order.
    void Collect(bool all);
    void Feed();

    struct Sha;
    struct Hasher;
    std::unique_ptr<Sha> total_;         // the label, size and block digests, in order
    std::unique_ptr<Hasher> hasher_;     // started with the first whole block
    std::vector<unsigned char> current_; // the block being filled
    std::uint64_t size_ = 0;
    std::uint64_t fed_ = 0;                   // blocks whose digest went into total_
    std::map<std::uint64_t, Digest> waiting_; // digests not yet fed
    std::map<std::uint64_t, std::vector<unsigned char>> held_;    // whole blocks still held
    std::optional<std::pair<std::uint64_t, std::uint64_t>> hold_; // first and last held block
};

// The digest of a file on this host, read once from its start; nothing with errno when it
// cannot be read. afterBlock, when given, is called after each block read, so that a caller
// can keep its window answering inside a large file.
std::optional<Digest> DigestOfFile(const std::string& hostPath,
                                   const std::function<void()>& afterBlock = {});

// Lower-case hexadecimal, 64 digits.
std::string DigestHex(const Digest& digest);
// The digest of 64 hexadecimal digits (either case); nothing for any other text.
std::optional<Digest> DigestFromHex(const std::string& hex);

} // namespace kortel::platform
