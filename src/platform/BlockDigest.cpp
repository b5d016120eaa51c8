/*
 * Computes a digest of a byte stream as SHA-256 over a label, the SHA-256 digests of its
 * fixed-size blocks and its total size, so that blocks can be hashed on another thread. Append
 * fills current_; Complete sends a full block either to held_, where Patch and Truncate can still
 * change it, or through HandOver to be hashed. Digests gather in waiting_ by block index, and Feed
 * passes them to the total strictly in that order. Hold must come before its first block is
 * complete, Release ends it, and Finish closes the stream once.
 */
#include "platform/BlockDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/FileOps.h"

namespace kortel::platform {

namespace {

// Names the construction, so that a digest of this kind never equals a plain SHA-256.
constexpr char kLabel[] = "kortel block digest 1";

Digest Sha256(const unsigned char* data, std::size_t size) {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

} // namespace

// A SHA-256 that takes its input in pieces, for the outer digest; Finish closes it directly
// through `context`.
struct BlockDigest::Sha {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    Sha() {
        if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 failed");
    }
    ~Sha() { EVP_MD_CTX_free(context); }
    void Update(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(context, data, size) != 1)
            throw std::runtime_error("SHA-256 failed");
    }
};

// The thread that hashes whole blocks, in the order they come. At most a few wait, so that
// memory stays bounded; the caller hashes a block itself when the thread is that far behind.
struct BlockDigest::Hasher {
    static constexpr std::size_t kWaiting = 4;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::uint64_t, std::vector<unsigned char>>> todo;
    std::size_t busy = 0;
    std::vector<std::pair<std::uint64_t, Digest>> done;
    std::vector<std::vector<unsigned char>> spare; // hashed blocks, for the caller to fill again
    std::exception_ptr failure;
    bool stopping = false;
    // Declared last so that the mutex, the queue and the flags exist before the thread starts
    // using them.
    std::thread thread{[this] { Run(); }};

    ~Hasher() {
        {
            std::lock_guard lock(mutex);
            // Blocks still queued are dropped, not hashed: whoever needs their digests calls
            // Collect with `all` first.
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !todo.empty(); });
            if (stopping)
                return;
            auto [index, block] = std::move(todo.front());
            todo.pop_front();
            ++busy;
            // Hashing runs without the lock, so the caller can go on submitting blocks and
            // collecting digests meanwhile.
            lock.unlock();
            Digest digest{};
            std::exception_ptr error;
            try {
                digest = Sha256(block.data(), block.size());
            } catch (...) {
                // An exception leaving the thread function would end the program, so it is kept
                // and thrown again in the caller by Collect.
                error = std::current_exception();
            }
            lock.lock();
            --busy;
            done.emplace_back(index, digest);
            if (error && !failure)
                failure = error;
            block.clear();
            spare.push_back(std::move(block));
            // Wakes a Collect that waits for the queue to drain; the thread and the caller share
            // this one condition.
            changed.notify_all();
        }
    }

    // Takes the block when fewer than kWaiting wait; false leaves it with the caller.
    bool TrySubmit(std::uint64_t index, std::vector<unsigned char>& block) {
        {
            std::lock_guard lock(mutex);
            // On refusal the block has not been moved from, and the caller relies on this to hash
            // it itself.
            if (todo.size() >= kWaiting)
                return false;
            todo.emplace_back(index, std::move(block));
        }
        changed.notify_all();
        return true;
    }

    // A block hashed by the caller, for the caller to fill again.
    void Recycle(std::vector<unsigned char>&& block) {
        block.clear();
        std::lock_guard lock(mutex);
        spare.push_back(std::move(block));
    }

    // An emptied block buffer to fill again, or a new one.
    std::vector<unsigned char> Spare() {
        std::lock_guard lock(mutex);
        if (spare.empty())
            return {};
        std::vector<unsigned char> block = std::move(spare.back());
        spare.pop_back();
        return block;
    }

    // Moves the finished digests into `into`; with `all` it first waits until nothing is queued or
    // being hashed. A failed block leaves a zero digest in `done`, so the failure must be thrown
    // before anything is copied. It is never cleared, so each later call throws too.
    void Collect(std::map<std::uint64_t, Digest>& into, bool all) {
        std::unique_lock lock(mutex);
        if (all)
            changed.wait(lock, [this] { return todo.empty() && busy == 0; });
        if (failure)
            std::rethrow_exception(failure);
        for (const auto& [index, digest] : done)
            into[index] = digest;
        done.clear();
    }
};

BlockDigest::BlockDigest() : total_(std::make_unique<Sha>()) {
    // The final NUL of the label is left out.
    total_->Update(kLabel, sizeof kLabel - 1);
    current_.reserve(kDigestBlockSize);
}

BlockDigest::~BlockDigest() = default;

void BlockDigest::Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t take = std::min(size, kDigestBlockSize - current_.size());
        current_.insert(current_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        size_ += take;
        if (current_.size() == kDigestBlockSize) {
            // size_ already counts the full block, hence the - 1: with block size B, size_ == B
            // gives index 0 and 2B gives 1.
            Complete((size_ - 1) / kDigestBlockSize, std::move(current_));
            // There is no thread until a first block is handed over, for example while all blocks
            // so far are held; then a new buffer is made.
            current_ = hasher_ ? hasher_->Spare() : std::vector<unsigned char>();
            current_.clear();
            current_.reserve(kDigestBlockSize);
        }
    }
}

// Keeps the blocks that this range touches in memory, unhashed, until Release. The range may lie
// ahead of the data, but its first block must not be complete yet, and only one hold can be
// active. With block size B, Hold(B - 1, 2) keeps blocks 0 and 1; a length of 0 counts as 1.
void BlockDigest::Hold(std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t first = offset / kDigestBlockSize;
    if (hold_ || first < (size_ - current_.size()) / kDigestBlockSize)
        throw std::logic_error("BlockDigest::Hold behind the block being filled");
    hold_ = {first, (offset + std::max<std::uint64_t>(length, 1) - 1) / kDigestBlockSize};
}

// Overwrites bytes already appended, in the block being filled or in held ones; it cannot extend
// the stream. The range is handled block by block, so when a later part throws, the earlier parts
// have already been changed.
void BlockDigest::Patch(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::uint64_t currentStart = size_ - current_.size();
    while (size > 0) {
        const std::uint64_t index = offset / kDigestBlockSize;
        const std::size_t within = static_cast<std::size_t>(offset % kDigestBlockSize);
        const std::size_t take = std::min(size, kDigestBlockSize - within);
        if (offset + take > size_)
            throw std::logic_error("BlockDigest::Patch past the end");
        if (offset >= currentStart) {
            // currentStart is a multiple of the block size, so this part stays within the bytes
            // current_ already has.
            std::memcpy(current_.data() + (offset - currentStart), bytes, take);
        } else if (auto held = held_.find(index); held != held_.end()) {
            std::memcpy(held->second.data() + within, bytes, take);
        } else {
            throw std::logic_error("BlockDigest::Patch outside the held blocks");
        }
        offset += take;
        bytes += take;
        size -= take;
    }
}

// Cuts the stream back so that Append goes on from `size`. The new end must lie in the block being
// filled or in a held block, since the bytes of other blocks are gone.
void BlockDigest::Truncate(std::uint64_t size) {
    if (size > size_)
        throw std::logic_error("BlockDigest::Truncate past the end");
    const std::uint64_t currentStart = size_ - current_.size();
    if (size >= currentStart) {
        current_.resize(static_cast<std::size_t>(size - currentStart));
        size_ = size;
        return;
    }
    // Blocks after the held ones may be with the thread: their digests come back first, to
    // go with them.
    if (hasher_)
        Collect(true);
    const std::uint64_t index = size / kDigestBlockSize;
    auto held = held_.find(index);
    if (held == held_.end())
        throw std::logic_error("BlockDigest::Truncate outside the held blocks");
    // The held block becomes the one being filled. With block size B, a cut to 2B + 5 takes block
    // 2, keeps 5 bytes of it and drops block 2 and everything after it from both maps.
    current_ = std::move(held->second);
    current_.resize(static_cast<std::size_t>(size % kDigestBlockSize));
    current_.reserve(kDigestBlockSize);
    held_.erase(held_.lower_bound(index), held_.end());
    // The total needs no undoing: a held block has no digest, so Feed cannot have gone past it.
    // The hold itself stays, so the block is held again when it fills up.
    waiting_.erase(waiting_.lower_bound(index), waiting_.end());
    size_ = size;
}

void BlockDigest::Release() {
    // Digests of blocks after the held ones have been waiting for these; handing the held blocks
    // over lets Feed get past the gap.
    hold_.reset();
    for (auto& [index, block] : held_)
        HandOver(index, std::move(block));
    held_.clear();
    Feed();
}

void BlockDigest::Complete(std::uint64_t index, std::vector<unsigned char>&& block) {
    if (hold_ && index >= hold_->first && index <= hold_->second) {
        held_[index] = std::move(block);
        return;
    }
    HandOver(index, std::move(block));
}

void BlockDigest::HandOver(std::uint64_t index, std::vector<unsigned char>&& block) {
    if (!hasher_)
        hasher_ = std::make_unique<Hasher>();
    // When the thread is behind, the cores are busy with other work: the caller hashes the
    // block itself rather than wait for it.
    if (!hasher_->TrySubmit(index, block)) {
        // Stored by index like the thread's results, so it does not matter that this block
        // overtakes those still queued.
        waiting_[index] = Sha256(block.data(), block.size());
        hasher_->Recycle(std::move(block));
    }
    // Picks up whatever is finished without waiting, which keeps waiting_ small and brings a
    // failure of the thread to the caller early.
    Collect(false);
}

void BlockDigest::Collect(bool all) {
    if (hasher_)
        hasher_->Collect(waiting_, all);
    Feed();
}

// Stops at the first missing index. With fed_ == 2 and digests 3 and 4 waiting nothing happens;
// once 2 arrives all three go in and fed_ becomes 5.
void BlockDigest::Feed() {
    for (auto next = waiting_.find(fed_); next != waiting_.end(); next = waiting_.find(fed_)) {
        total_->Update(next->second.data(), next->second.size());
        waiting_.erase(next);
        ++fed_;
    }
}

Digest BlockDigest::Finish() {
    if (!current_.empty()) {
        // The last, partial block is hashed at its real length, without padding. A stream that
        // ends on a block boundary has none, and an empty one has no block digests at all.
        waiting_[size_ / kDigestBlockSize] = Sha256(current_.data(), current_.size());
        current_.clear();
    }
    // Blocks still held must be handed over before the wait, or their digests would be missing
    // below.
    Release();
    Collect(true);
    if (!waiting_.empty())
        throw std::logic_error("BlockDigest::Finish with blocks missing");
    unsigned char size[8];
    // Written lowest byte first whatever the machine, so the digest is the same everywhere: size
    // 258 gives 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        size[i] = static_cast<unsigned char>(size_ >> (8 * i));
    total_->Update(size, sizeof size);
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(total_->context, digest.data(), &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

std::optional<Digest> DigestOfFile(const std::string& hostPath,
                                   const std::function<void()>& afterBlock) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer { // also when afterBlock throws
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    BlockDigest digest;
    std::vector<unsigned char> buffer(kDigestBlockSize);
    for (;;) {
        // A read may return less than asked; Append does the cutting into blocks, so the digest
        // does not depend on how the reads fall.
        const ssize_t got = ReadSome(fd, buffer.data(), buffer.size(), hostPath);
        if (got < 0)
            return std::nullopt; // with errno as the read left it
        if (got == 0)
            break;
        digest.Append(buffer.data(), static_cast<std::size_t>(got));
        if (afterBlock)
            afterBlock();
    }
    return digest.Finish();
}

std::string DigestHex(const Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

std::optional<Digest> DigestFromHex(const std::string& hex) {
    // Two digits for each of the 32 bytes of a SHA-256; the loop below relies on this length.
    if (hex.size() != 64)
        return std::nullopt;
    Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        int value = 0;
        // The high digit comes first: "a1" gives 10, then 10 * 16 + 1 = 161. Upper case is read
        // too, though DigestHex writes only lower case, so compare digests rather than their
        // texts.
        for (const char c : {hex[2 * i], hex[2 * i + 1]}) {
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else
                return std::nullopt;
        }
        digest[i] = static_cast<unsigned char>(value);
    }
    return digest;
}

} // namespace kortel::platform
