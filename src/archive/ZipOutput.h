#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/BlockDigest.h"
#include "platform/HostFile.h"

// The output stage of the zip writer: the archive file, written through a buffer, with the
// position every offset of the archive is taken from, and the few ways back that the
// writer needs (filling in a header written earlier, cutting an entry given up half way).
// Every byte also goes into the digest by which a set's index knows the archive, so that
// nobody has to read the archive again for it.
namespace kortel::zip {

// What was written: the archive's size and its digest (platform/BlockDigest.h).
struct WrittenArchive {
    std::uint64_t size = 0;
    platform::Digest digest{};
};

class ZipOutput {
public:
    // archiveText: how errors name the archive.
    explicit ZipOutput(std::string archiveText);
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    // Creates the file anew (an existing one is truncated); false with errno when it cannot.
    bool Create(const std::string& hostPath);
    bool IsOpen() const { return file_.IsOpen(); }
    // What the host tells of the file being written (so that it is never packed into itself).
    platform::HostFileInfo Info() const { return info_; }

    // The offset of the next byte.
    std::uint64_t Position() const { return bufferStart_ + buffer_.size(); }

    void Append(const void* data, std::size_t size);
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
    // Overwrites bytes written already.
    void Patch(std::uint64_t offset, const void* data, std::size_t size);
    // Cuts the archive back to `offset`.
    void Truncate(std::uint64_t offset);
    // Bytes from `offset` on (at the current position or after it) may still be patched or
    // cut back to, up to `length` bytes of them patched, until the next Hold or Release.
    void Hold(std::uint64_t offset, std::uint64_t length);
    void Release();

    // Writes what is left and waits until all of it is on the disk, so that the archive can
    // take another one's name safely. Throws Error when that fails.
    void Sync();
    // Writes what is left and closes the file. Throws Error when that fails.
    WrittenArchive Close();
    // Closes the file without a word (it is about to be removed).
    void Abandon();

private:
    void WriteAt(const void* data, std::size_t size, std::uint64_t offset);
    void Flush();
    [[noreturn]] void Fail(int error) const;

    std::string archiveText_;
    platform::HostFile file_;
    platform::HostFileInfo info_;
    platform::BlockDigest digest_;
    std::vector<unsigned char> buffer_; // bytes from bufferStart_ on
    std::uint64_t bufferStart_ = 0;
};

} // namespace kortel::zip
