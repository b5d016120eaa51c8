#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/EntryCipher.h"
#include "archive/PkwareCrypto.h"
#include "archive/WinZipAes.h"
#include "archive/ZipFormat.h"
#include "archive/ZipSeams.h"
#include "platform/Error.h"

// Reads zip archives written by this program and by other tools: the central directory
// one record at a time, ZIP64 end records and sizes, stored and Deflate entries, traditional PKWARE
// encryption (the check byte from the CRC, or from the time when a data descriptor follows the
// data), the Unicode name records, UTF-8 names and code page 866 names. Memory stays bounded
// whatever the sizes: the directory is read through a small window and data is streamed.
namespace kortel::zip {

// Damaged or unreadable archive data: a bad directory, a bad header, a CRC or size that
// does not check out, or a method this reader does not know.
class ZipDataError : public Error {
public:
    using Error::Error;
};

// An entry's content did not check out: Inflate failed, or its size or CRC differ. For an
// encrypted entry this is also what a wrong password that passed the check byte gives.
class ZipContentError : public ZipDataError {
public:
    using ZipDataError::ZipDataError;
};

// The password verifier of an AES entry refused the password.
class ZipWrongPassword : public ZipContentError {
public:
    using ZipContentError::ZipContentError;
};

// Random access to the bytes of an archive; ReadAt may be called from several threads.
class ReadWindow;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads up to `size` bytes at `offset`; fewer only at the end. Throws ZipDataError
    // when the bytes cannot be read.
    virtual std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) const = 0;
};

// A file on this host; throws Error when it cannot be opened.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& hostPath,
                                           const std::string& displayName);
// Bytes in memory, which must outlive the source.
std::unique_ptr<ByteSource> MemorySource(std::string_view bytes);

struct ZipEntry {
    std::string name;    // UTF-8 (see DecodeEntryName)
    std::string rawName; // the bytes of the header
    std::uint16_t versionMadeBy = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    DosDateTime dos;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0; // from the ZIP64 record where the header holds all ones
    std::uint64_t size = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t localHeaderOffset = 0;
    std::optional<std::int64_t> modified; // from the extended timestamp
    std::optional<AesExtra> aes;          // for WinZip AES encryption (method 99)

    bool IsEncrypted() const { return (flags & kFlagEncrypted) != 0; }
    // A folder: the name ends with a separator.
    bool IsDirectory() const;
    // Read-only by its DOS attribute, or for a Unix host by a mode without write permission.
    bool IsReadOnly() const;
    // For a Unix host: the permission bits stored with the entry, when there are any.
    std::optional<std::uint32_t> UnixMode() const;
    // The byte that ends the encryption header.
    std::uint8_t CheckByte() const { return zip::CheckByte(flags, crc, dos.time); }
};

// The time of last change an entry stores: its extended timestamp, else its DOS date and
// time taken as local time (through the seams' time zone).
std::time_t EntryModified(const ZipEntry& entry, const ZipSeams& seams);

class ZipReader {
public:
    // Finds the end record and the directory, the ZIP64 end record where a locator points
    // at one. Throws ZipDataError when the bytes are no zip archive, or one this reader
    // cannot read (several volumes).
    ZipReader(std::unique_ptr<ByteSource> source, std::string archiveName);
    ~ZipReader();

    // The number of entries the end record announces.
    std::uint64_t EntryCount() const { return entryCount_; }
    // Where the central directory begins: every entry's data lie before it.
    std::uint64_t DirectoryOffset() const { return directoryOffset_; }
    const std::string& ArchiveName() const { return archiveName_; }

    // The next entry of the directory; false after the last. Throws ZipDataError when the
    // directory is damaged.
    bool Next(ZipEntry& entry);

    // Where the entry's data begin, after its local header. Throws ZipDataError.
    std::uint64_t DataOffset(const ZipEntry& entry) const;
    // The same, the header read through `window`: for one who walks the entries in the
    // order of their data, the headers of small entries come a window full at a time.
    std::uint64_t DataOffset(const ZipEntry& entry, ReadWindow& window) const;

    // Reads the encryption header of an entry and tests the password against its check
    // byte: the cipher ready for the data, or nothing when the password does not fit. For
    // an AES entry the password is only kept: Extract derives the keys and tests it.
    std::optional<EntryCipher> TryPassword(const ZipEntry& entry, std::uint64_t dataOffset,
                                           std::string_view password) const;

    // Streams the content of an entry through `sink` and checks its size and CRC. An
    // encrypted entry needs the cipher from TryPassword. Throws ZipWrongPassword when an
    // AES entry's verifier refuses the password, ZipContentError when the content does not
    // check out, ZipDataError for other damage or an unknown method; what the sink throws
    // passes through. An AES entry's data count as damaged, not as opened with a wrong
    // password, once its verifier has passed, and its authentication code is checked
    // before Extract returns. Thread-safe.
    void Extract(const ZipEntry& entry, std::uint64_t dataOffset, std::optional<EntryCipher> cipher,
                 const std::function<void(const unsigned char*, std::size_t)>& sink) const;

private:
    // Where the data begin after this local header (kLocalHeaderSize bytes).
    std::uint64_t DataOffsetAfter(const ZipEntry& entry, const unsigned char* header) const;

    struct Directory {
        std::uint32_t disk = 0;
        std::uint32_t directoryDisk = 0;
        std::uint64_t entriesHere = 0;
        std::uint64_t entries = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
    };
    // The directory an end record at `position` describes, through the ZIP64 end record
    // when a locator stands before it; nothing when it does not fit in the file before it.
    std::optional<Directory> DirectoryOf(const unsigned char* end, std::uint64_t position) const;
    void ExtractData(const ZipEntry& entry, std::uint64_t dataOffset,
                     std::optional<EntryCipher> cipher,
                     const std::function<void(const unsigned char*, std::size_t)>& sink) const;
    [[noreturn]] void Damaged(const std::string& what) const;
    [[noreturn]] void DamagedEntry(const ZipEntry& entry, const std::string& what) const;
    [[noreturn]] void DamagedContent(const ZipEntry& entry, const std::string& what) const;
    void FillWindow(std::uint64_t offset, std::size_t size);

    std::unique_ptr<ByteSource> source_;
    std::string archiveName_;
    std::uint64_t entryCount_ = 0;
    std::uint64_t directoryOffset_ = 0;
    std::uint64_t directoryEnd_ = 0;
    std::uint64_t cursor_ = 0;
    std::uint64_t entriesRead_ = 0;
    std::string window_;
    std::uint64_t windowOffset_ = 0;
};

} // namespace kortel::zip
