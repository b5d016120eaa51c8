/*
 * Checks BlockDigest against a second calculation: Expected builds the digest from the whole byte
 * string, InPieces feeds the same bytes to Append in chosen pieces, and both must agree.
 * RandomBytes supplies the input. Further tests change bytes already appended, with Hold before
 * them and Patch or Truncate followed by Release after them, and compare with the bytes that
 * remain. The last test covers files on disk and the hex text.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>

#include "platform/BlockDigest.h"
#include "support/Sandbox.h"

namespace kortel::platform {
namespace {

constexpr std::size_t kBlock = kDigestBlockSize;

std::string RandomBytes(std::size_t size, unsigned seed) {
    // The C++ standard fixes what mt19937 yields for a seed, so a failing case repeats with the
    // same bytes.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The construction written out by hand: label, the SHA-256 of each block, the size.
Digest Expected(const std::string& bytes) {
    std::string input = "kortel block digest 1";
    // Empty input gives no block hash at all. With kBlock + 1 bytes there are two, the second over
    // a single byte.
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        unsigned char block[32];
        unsigned int length = 0;
        const std::size_t size = std::min(kBlock, bytes.size() - at);
        EVP_Digest(bytes.data() + at, size, block, &length, EVP_sha256(), nullptr);
        input.append(reinterpret_cast<const char*>(block), 32);
    }
    // The size goes in as eight bytes, lowest first: 258 (0x0102) becomes 02 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        input += static_cast<char>(static_cast<std::uint64_t>(bytes.size()) >> (8 * i));
    Digest digest{};
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

Digest InPieces(const std::string& bytes, std::size_t piece) {
    BlockDigest digest;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        digest.Append(bytes.data() + at, std::min(piece, bytes.size() - at));
    return digest.Finish();
}

TEST(BlockDigest, AnyPiecesGiveTheDigestOfTheWholeFile) {
    // The sizes lie on both sides of a block boundary, where closing a block too early or too late
    // would show. Pieces of 2 * kBlock + 7 make one Append cross several boundaries.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 12345}) {
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        for (const std::size_t piece : {std::size_t{1000}, kBlock, 2 * kBlock + 7}) {
            if (size > 100000 && piece == 1000)
                continue;
            EXPECT_EQ(InPieces(bytes, piece), Expected(bytes)) << size << " in " << piece;
        }
    }
    // One byte more, or one byte other, is another digest.
    const std::string bytes = RandomBytes(kBlock + 5, 7);
    std::string changed = bytes;
    // The changed byte lies in the second block, which holds only five bytes.
    changed[kBlock + 2] ^= 1;
    EXPECT_NE(InPieces(changed, kBlock), InPieces(bytes, kBlock));
    EXPECT_NE(InPieces(bytes + '\0', kBlock), InPieces(bytes, kBlock));
}

// A writer that patches a header after its data, or gives up an entry and cuts the file
// back to its header, gets the digest of the bytes the file ends up with.
TEST(BlockDigest, HeldBytesMayBePatchedOrCutBackTo) {
    struct Case {
        std::size_t headerAt; // where the held header starts
        std::size_t dataSize; // what follows it before the patch
    };
    // The 30-byte header lies inside the first block at 10, straddles a boundary at kBlock - 5 (5
    // bytes before it, 25 after) and starts exactly on one at 2 * kBlock.
    for (const Case c : {Case{10, 100}, Case{kBlock - 5, 3 * kBlock}, Case{2 * kBlock, kBlock},
                         Case{kBlock / 2, 4 * kBlock + 3}}) {
        std::string file = RandomBytes(c.headerAt, 1);
        const std::string header(30, 'h');
        const std::string data = RandomBytes(c.dataSize, 2);

        BlockDigest patched;
        patched.Append(file.data(), file.size());
        // Hold comes before the header is appended and names the offset its bytes are about to
        // get.
        patched.Hold(c.headerAt, header.size());
        patched.Append(header.data(), header.size());
        patched.Append(data.data(), data.size());
        // Offsets count from the start of the file: this replaces bytes 14 to 25 of the header.
        patched.Patch(c.headerAt + 14, "CRC_AND_SIZE", 12);
        patched.Release();
        patched.Append("tail", 4);
        std::string expected = file + header + data + "tail";
        expected.replace(c.headerAt + 14, 12, "CRC_AND_SIZE");
        EXPECT_EQ(patched.Finish(), Expected(expected)) << c.headerAt << "+" << c.dataSize;

        BlockDigest cut;
        cut.Append(file.data(), file.size());
        cut.Hold(c.headerAt, header.size());
        cut.Append(header.data(), header.size());
        cut.Append(data.data(), data.size());
        // The cut drops header and data alike, so "next" continues at headerAt.
        cut.Truncate(c.headerAt);
        cut.Release();
        cut.Append("next", 4);
        EXPECT_EQ(cut.Finish(), Expected(file + "next")) << c.headerAt << "+" << c.dataSize;
    }
}

TEST(BlockDigest, FileAndHexForms) {
    test::Sandbox sandbox;
    const std::string bytes = RandomBytes(2 * kBlock + 99, 3);
    const std::string path = sandbox.WriteFile("C:\\f.bin", bytes);
    const auto digest = DigestOfFile(path);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, Expected(bytes));
    EXPECT_FALSE(DigestOfFile(path + ".missing"));

    const std::string hex = DigestHex(*digest);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(DigestFromHex(hex), digest);
    std::string upper = hex;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(DigestFromHex(upper), digest);
    // 63 digits, 65 digits, 64 characters with one that is no hex digit, and no text.
    for (const std::string& bad : {hex.substr(1), hex + "0", "g" + hex.substr(1), std::string()})
        EXPECT_FALSE(DigestFromHex(bad)) << bad;
}

} // namespace
} // namespace kortel::platform
