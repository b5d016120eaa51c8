/*
 * Reads zip archives back to front. The constructor finds the end record in the file's tail, and
 * DirectoryOf turns it into the bounds of the central directory. Next then walks that directory
 * through one sliding window, moving a shared cursor, so calls to it must not overlap. Entry data
 * take a separate path that leaves the reader's state alone: DataOffset gets past the local
 * header, TryPassword prepares a cipher for an encrypted entry, and Extract decrypts, inflates and
 * checks while feeding the sink. The sink receives bytes before the final checks are done, so its
 * output counts only once Extract returns.
 */
#include "archive/ZipReader.h"

#include <libdeflate.h>
#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include "archive/ReadWindow.h"
#include "platform/HostFile.h"

namespace kortel::zip {

namespace {

// The least the directory window asks for at once; FillWindow goes beyond it only for a single
// record that is larger.
constexpr std::size_t kWindowSize = 64 * 1024;
// The upper bound of the compressed buffer and of the output buffer, each on its own, when an
// entry is streamed.
constexpr std::size_t kStreamBufferSize = 256 * 1024;
// An entry up to this size, compressed and not, is inflated in one call by libdeflate, about
// twice as fast as zlib's stream; larger ones stream through zlib in bounded buffers.
constexpr std::size_t kWholeEntrySize = 1024 * 1024;

// The Deflate decoder of this thread, made when first needed.
libdeflate_decompressor* ThreadDecompressor() {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    // A libdeflate decompressor must not serve two calls at once. One per thread lets Extract run
    // in parallel without a lock, and the deleter frees it when the thread ends.
    thread_local std::unique_ptr<libdeflate_decompressor, Free> decompressor;
    if (!decompressor)
        decompressor.reset(libdeflate_alloc_decompressor());
    // A failed allocation leaves the pointer null, so the next call on this thread tries again.
    if (!decompressor)
        throw Error("Не удаётся запустить распаковку: не хватает памяти");
    return decompressor.get();
}

class FileSource final : public ByteSource {
public:
    FileSource(const std::string& hostPath, const std::string& displayName)
        : displayName_(displayName) {
        if (!file_.Open(hostPath))
            throw Error(SystemErrorText("Не удаётся открыть архив " + Quoted(displayName), errno));
        const auto info = file_.Info();
        if (!info || info->kind != platform::EntryKind::File)
            throw Error("Не удаётся открыть архив " + Quoted(displayName) + ": это не файл");
        // Taken once, at opening: every bounds check works with this size. Should the file shrink
        // later, ReadAt comes back short, which is why callers compare the count they get with the
        // count they wanted.
        size_ = info->size;
    }

    std::uint64_t Size() const override { return size_; }

    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
        const ssize_t got = file_.ReadAt(data, size, offset);
        if (got < 0)
            throw ZipDataError(
                SystemErrorText("Не удаётся прочитать архив " + Quoted(displayName_), errno));
        return static_cast<std::size_t>(got);
    }

private:
    platform::HostFile file_;
    std::uint64_t size_ = 0;
    std::string displayName_;
};

class InMemorySource final : public ByteSource {
public:
    explicit InMemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
        // Keeps the subtraction below from wrapping. With 100 bytes held, a read of 30 at offset
        // 90 gives 10, and one at offset 100 gives 0.
        if (offset >= bytes_.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
        std::memcpy(data, bytes_.data() + offset, n);
        return n;
    }

private:
    std::string_view bytes_;
};

// The pointer goes into the string's own storage, so it is void as soon as the string is resized;
// Next fetches it anew after each FillWindow for that reason.
const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& hostPath,
                                           const std::string& displayName) {
    return std::make_unique<FileSource>(hostPath, displayName);
}

std::unique_ptr<ByteSource> MemorySource(std::string_view bytes) {
    return std::make_unique<InMemorySource>(bytes);
}

// Both separators count, since some tools store names with backslashes. An empty name is no
// folder, and testing that first keeps back() valid.
bool ZipEntry::IsDirectory() const {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The high byte of versionMadeBy names the host system, and the upper half of the attributes is
// its mode, file type bits included: 0x81A40000 gives 0x81A4, octal 100644. A mode of zero means
// none was stored, and IsReadOnly then falls back to the DOS attribute.
std::optional<std::uint32_t> ZipEntry::UnixMode() const {
    const std::uint8_t host = static_cast<std::uint8_t>(versionMadeBy >> 8);
    const std::uint32_t mode = externalAttributes >> 16;
    if ((host == kHostUnix || host == kHostMacOsX) && mode != 0)
        return mode;
    return std::nullopt;
}

std::time_t EntryModified(const ZipEntry& entry, const ZipSeams& seams) {
    return entry.modified ? static_cast<std::time_t>(*entry.modified)
                          : seams.fromLocalTime(FromDosDateTime(entry.dos));
}

bool ZipEntry::IsReadOnly() const {
    // Only the owner's write bit decides: mode 0444 is read-only, 0644 is not.
    if (auto mode = UnixMode())
        return (*mode & 0200) == 0;
    return (externalAttributes & kDosReadOnly) != 0;
}

ZipReader::ZipReader(std::unique_ptr<ByteSource> source, std::string archiveName)
    : source_(std::move(source)), archiveName_(std::move(archiveName)) {
    const std::uint64_t size = source_->Size();
    if (size < kEndOfCentralSize)
        Damaged("он слишком короткий для архива zip");
    // The end record sits in the last 22 bytes plus at most 65,535 bytes of comment.
    const std::uint64_t tailStart =
        size > kEndOfCentralSize + 0xFFFF ? size - kEndOfCentralSize - 0xFFFF : 0;
    // At most 65,557 bytes are held. For a file of 100,000 bytes the tail starts at 34,443; for
    // one of 100 bytes it starts at 0 and is the whole file.
    std::string tail(static_cast<std::size_t>(size - tailStart), '\0');
    if (source_->ReadAt(tailStart, tail.data(), tail.size()) != tail.size())
        Damaged("его не удалось прочитать целиком");
    const unsigned char* bytes = Bytes(tail);
    std::optional<Directory> directory;
    // Searches from the end backwards, so the last fitting record wins. The test compares before
    // it decrements, hence the + 1: the first position tried is tail.size() - kEndOfCentralSize,
    // the last is 0, and the unsigned index is never used after wrapping.
    for (std::size_t i = tail.size() - kEndOfCentralSize + 1; i-- > 0 && !directory;) {
        if (GetU32(bytes + i) != kEndOfCentralSignature)
            continue;
        const std::uint16_t commentLength = GetU16(bytes + i + 20);
        // The signature may turn up by chance inside a comment or in data. A candidate counts only
        // if its comment fits in the tail and DirectoryOf finds a plausible directory; otherwise
        // the search goes on. Bytes after the comment are tolerated.
        if (i + kEndOfCentralSize + commentLength <= tail.size())
            directory = DirectoryOf(bytes + i, tailStart + i);
    }
    if (!directory)
        Damaged("не найден конец центрального каталога");
    if (directory->disk != 0 || directory->directoryDisk != 0 ||
        directory->entriesHere != directory->entries)
        Damaged("он разбит на тома, такие программа не читает");
    entryCount_ = directory->entries;
    directoryOffset_ = directory->offset;
    // Cannot overflow: DirectoryOf has already made sure that offset plus size stays within the
    // file.
    directoryEnd_ = directory->offset + directory->size;
    cursor_ = directoryOffset_;
}

// `end` points at the record in memory and `position` is its offset in the archive. Returning
// nothing does not end the reading by itself; it sends the constructor on to an earlier candidate.
std::optional<ZipReader::Directory> ZipReader::DirectoryOf(const unsigned char* end,
                                                           std::uint64_t position) const {
    Directory directory;
    directory.disk = GetU16(end + 4);
    directory.directoryDisk = GetU16(end + 6);
    directory.entriesHere = GetU16(end + 8);
    directory.entries = GetU16(end + 10);
    directory.size = GetU32(end + 12);
    directory.offset = GetU32(end + 16);
    std::uint64_t limit = position; // the directory ends before what describes it
    unsigned char locator[kZip64LocatorSize];
    if (position >= kZip64LocatorSize &&
        source_->ReadAt(position - kZip64LocatorSize, locator, sizeof locator) == sizeof locator &&
        GetU32(locator) == kZip64LocatorSignature) {
        // A ZIP64 archive: the values are in the ZIP64 end record the locator points at.
        const std::uint64_t recordOffset = GetU64(locator + 8);
        // The ZIP64 end record must lie wholly before its locator. The check subtracts rather than
        // adds, because recordOffset is any 64-bit number and adding the record size to it could
        // wrap.
        limit = position - kZip64LocatorSize;
        unsigned char record[kZip64EndSize];
        if (recordOffset > limit || limit - recordOffset < kZip64EndSize ||
            source_->ReadAt(recordOffset, record, sizeof record) != sizeof record ||
            GetU32(record) != kZip64EndSignature)
            return std::nullopt;
        // Once a locator is found, all six values come from the ZIP64 record, not just those whose
        // 32-bit fields hold the marker.
        directory.disk = GetU32(record + 16);
        directory.directoryDisk = GetU32(record + 20);
        directory.entriesHere = GetU64(record + 24);
        directory.entries = GetU64(record + 32);
        directory.size = GetU64(record + 40);
        directory.offset = GetU64(record + 48);
        // A nonzero disk is how this reaches the constructor, which then reports an archive in
        // several volumes instead of searching further.
        if (GetU32(locator + 4) != 0 || GetU32(locator + 16) > 1)
            directory.disk = 1; // the end record on another disk, or several disks
        limit = recordOffset;
    }
    // The size is compared first, so that limit - size cannot wrap. With a limit of 1000 and a
    // size of 300, an offset of 700 passes and 701 does not.
    if (directory.size > limit || directory.offset > limit - directory.size)
        return std::nullopt;
    return directory;
}

ZipReader::~ZipReader() = default;

void ZipReader::Damaged(const std::string& what) const {
    throw ZipDataError("Архив " + Quoted(archiveName_) + " повреждён: " + what);
}

void ZipReader::DamagedEntry(const ZipEntry& entry, const std::string& what) const {
    throw ZipDataError("Повреждены данные " + Quoted(entry.name) + " в архиве " +
                       Quoted(archiveName_) + ": " + what);
}

// Apart from DamagedEntry because the type matters: ZipContentError may mean a wrong password, and
// Extract turns it into plain ZipDataError for AES entries.
void ZipReader::DamagedContent(const ZipEntry& entry, const std::string& what) const {
    throw ZipContentError("Повреждены данные " + Quoted(entry.name) + " в архиве " +
                          Quoted(archiveName_) + ": " + what);
}

// Makes the bytes from `offset` to `offset + size` available in window_, reading only when they
// are not there already. A refill starts exactly at `offset` and stops at the directory's end, so
// a record can never be read past it. It may move the storage, which voids earlier pointers into
// window_.
void ZipReader::FillWindow(std::uint64_t offset, std::size_t size) {
    if (offset >= windowOffset_ && offset + size <= windowOffset_ + window_.size())
        return;
    if (offset + size > directoryEnd_)
        Damaged("центральный каталог обрывается посреди записи");
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(size, kWindowSize), directoryEnd_ - offset));
    window_.resize(length);
    if (source_->ReadAt(offset, window_.data(), length) != length)
        Damaged("центральный каталог выходит за конец файла");
    windowOffset_ = offset;
}

bool ZipReader::Next(ZipEntry& entry) {
    if (entriesRead_ >= entryCount_)
        return false;
    // Two steps, because the record's length is known only from its fixed part. The second call
    // usually finds everything in the window; when the record crosses the window's end, it reads
    // again from the record's start.
    FillWindow(cursor_, kCentralHeaderSize);
    const unsigned char* record = Bytes(window_) + (cursor_ - windowOffset_);
    if (GetU32(record) != kCentralHeaderSignature)
        Damaged("запись центрального каталога испорчена");
    const std::uint16_t nameLength = GetU16(record + 28);
    const std::uint16_t extraLength = GetU16(record + 30);
    const std::uint16_t commentLength = GetU16(record + 32);
    // Three 16-bit lengths can bring a record to nearly 192 KiB, more than kWindowSize, so
    // FillWindow has to grow for it.
    const std::size_t total = kCentralHeaderSize + nameLength + extraLength + commentLength;
    FillWindow(cursor_, total);
    record = Bytes(window_) + (cursor_ - windowOffset_);

    entry = ZipEntry{};
    entry.versionMadeBy = GetU16(record + 4);
    entry.flags = GetU16(record + 8);
    entry.method = GetU16(record + 10);
    entry.dos.time = GetU16(record + 12);
    entry.dos.date = GetU16(record + 14);
    entry.crc = GetU32(record + 16);
    entry.compressedSize = GetU32(record + 20);
    entry.size = GetU32(record + 24);
    entry.externalAttributes = GetU32(record + 38);
    entry.localHeaderOffset = GetU32(record + 42);
    entry.rawName.assign(reinterpret_cast<const char*>(record + kCentralHeaderSize), nameLength);
    const std::string_view extra(
        reinterpret_cast<const char*>(record + kCentralHeaderSize + nameLength), extraLength);
    const ExtraInfo info = ParseExtraField(extra, entry.rawName);
    entry.modified = info.modified;
    // ExtractData takes the presence of `aes` as the sign of AES encryption, so an AES extra
    // record on an entry with another method is not kept.
    if (entry.method == kMethodAes)
        entry.aes = info.aes;
    entry.name = DecodeEntryName(entry.rawName, entry.flags, entry.versionMadeBy, info);
    if (info.zip64) {
        // The record holds, in this order, the values whose header fields are all ones.
        const auto* values = Bytes(*info.zip64);
        // Only marked fields take up room in the record. If the size fits in its header field but
        // the other two are marked, the compressed size is read from bytes 0 to 7 and the header
        // offset from bytes 8 to 15. The size comes first here, although the header stores the
        // compressed size first.
        std::size_t at = 0;
        for (std::uint64_t* field :
             {&entry.size, &entry.compressedSize, &entry.localHeaderOffset}) {
            if (*field != kZip64Marker32)
                continue;
            if (at + 8 > info.zip64->size())
                Damaged("запись ZIP64 файла " + Quoted(entry.name) + " слишком коротка");
            *field = GetU64(values + at);
            at += 8;
        }
    }

    // Moved only after the whole record has been read, so when a call throws, cursor and count
    // still stand at the same record.
    cursor_ += total;
    ++entriesRead_;
    return true;
}

std::uint64_t ZipReader::DataOffset(const ZipEntry& entry) const {
    unsigned char header[kLocalHeaderSize];
    if (source_->ReadAt(entry.localHeaderOffset, header, sizeof header) != sizeof header)
        DamagedEntry(entry, "нет локального заголовка");
    return DataOffsetAfter(entry, header);
}

std::uint64_t ZipReader::DataOffset(const ZipEntry& entry, ReadWindow& window) const {
    // Small entries lie close together: the window takes the headers of the next ones too.
    // A large entry's header is read alone, not with a window of its data.
    constexpr std::size_t kAhead = 64 * 1024;
    const unsigned char* header =
        window.View(*source_, entry.localHeaderOffset, kLocalHeaderSize,
                    entry.compressedSize < kAhead ? kAhead : kLocalHeaderSize);
    if (!header)
        DamagedEntry(entry, "нет локального заголовка");
    return DataOffsetAfter(entry, header);
}

std::uint64_t ZipReader::DataOffsetAfter(const ZipEntry& entry, const unsigned char* header) const {
    if (GetU32(header) != kLocalHeaderSignature)
        DamagedEntry(entry, "нет локального заголовка");
    // The lengths come from the local header, not from the entry: the local extra field often
    // differs from the central one, as LocalExtra and CentralRecord show. A header at 1000 with a
    // name of 8 bytes and 20 bytes of extra puts the data at 1058.
    const std::uint64_t offset =
        entry.localHeaderOffset + kLocalHeaderSize + GetU16(header + 26) + GetU16(header + 28);
    if (offset > source_->Size() || entry.compressedSize > source_->Size() - offset)
        DamagedEntry(entry, "данные выходят за конец архива");
    return offset;
}

// Meant for encrypted entries: without `aes` the first bytes of the data are taken as a PKWARE
// header. Its check is a single byte, so about one wrong password in 256 passes here and shows up
// only as a ZipContentError from Extract.
std::optional<EntryCipher> ZipReader::TryPassword(const ZipEntry& entry, std::uint64_t dataOffset,
                                                  std::string_view password) const {
    if (entry.aes)
        return AesPassword(password);
    unsigned char header[kEncryptionHeaderSize];
    if (entry.compressedSize < kEncryptionHeaderSize ||
        source_->ReadAt(dataOffset, header, sizeof header) != sizeof header)
        DamagedEntry(entry, "нет заголовка шифрования");
    PkwareCipher cipher(password);
    if (!cipher.DecryptHeader(header, entry.CheckByte()))
        return std::nullopt;
    return cipher;
}

void ZipReader::Extract(const ZipEntry& entry, std::uint64_t dataOffset,
                        std::optional<EntryCipher> cipher,
                        const std::function<void(const unsigned char*, std::size_t)>& sink) const {
    if (!entry.aes) {
        ExtractData(entry, dataOffset, std::move(cipher), sink);
        return;
    }
    // Once the verifier has passed, bad content is damage: a wrong password passes two
    // bytes of verifier once in 65,536 tries, and the authentication code tells the rest.
    try {
        // The cipher is handed on by value, since decryption changes its state; one cipher state
        // serves one pass over the data.
        ExtractData(entry, dataOffset, std::move(cipher), sink);
    } catch (const ZipWrongPassword&) {
        // ZipWrongPassword derives from ZipContentError, so this handler must come first, or the
        // next one would turn a refused password into damage.
        throw;
    } catch (const ZipContentError& error) {
        throw ZipDataError(error.what());
    }
}

void ZipReader::ExtractData(
    const ZipEntry& entry, std::uint64_t dataOffset, std::optional<EntryCipher> cipher,
    const std::function<void(const unsigned char*, std::size_t)>& sink) const {
    if (entry.method == kMethodAes && !entry.aes)
        DamagedEntry(entry, "нет записи о шифровании AES");
    // An AES entry has the AES marker as its method; the real compression method is in its extra
    // record.
    const std::uint16_t method = entry.aes ? entry.aes->method : entry.method;
    if (method != kMethodStored && method != kMethodDeflated)
        DamagedEntry(entry, "метод сжатия " + std::to_string(method) + " не поддерживается");
    // Past this check an encrypted entry has a cipher and an AES entry is marked as encrypted,
    // which is what makes `*cipher` valid below.
    if ((entry.flags & kFlagStrongEncryption) || (entry.IsEncrypted() && !cipher) ||
        (entry.aes && !entry.IsEncrypted()))
        DamagedEntry(entry, "такое шифрование не поддерживается");
    std::uint64_t offset = dataOffset;
    std::uint64_t remaining = entry.compressedSize;
    PkwareCipher* pkware = nullptr;
    std::optional<AesEntryCipher> aes;
    if (entry.aes) {
        const auto* password = std::get_if<AesPassword>(&*cipher);
        if (!password)
            DamagedEntry(entry, "такое шифрование не поддерживается");
        const std::size_t saltSize = entry.aes->SaltSize();
        // The overhead is the salt, the verifier and the authentication code; testing it first
        // keeps the subtraction from `remaining` below from wrapping.
        if (remaining < entry.aes->Overhead() || offset > source_->Size() ||
            source_->Size() - offset < remaining)
            DamagedEntry(entry, "данные выходят за конец архива");
        std::string header(saltSize + kAesVerifierSize, '\0');
        if (source_->ReadAt(offset, header.data(), header.size()) != header.size())
            DamagedEntry(entry, "нет заголовка шифрования");
        aes.emplace(password->Text(), entry.aes->strength,
                    std::string_view(header).substr(0, saltSize));
        // Tested before any content is read, so the sink gets nothing under a refused password.
        if (std::memcmp(aes->Verifier().data(), header.data() + saltSize, kAesVerifierSize) != 0)
            throw ZipWrongPassword("Пароль не подходит к " + Quoted(entry.name) + " в архиве " +
                                   Quoted(archiveName_));
        // The offset passes only salt and verifier, while `remaining` also drops the code at the
        // end. With AES-256, data at 1000 and a compressed size of 128, the salt is 16 bytes, the
        // verifier 2 and the code 10: the offset becomes 1018, `remaining` 100 and codeOffset
        // 1118.
        offset += header.size();
        remaining -= entry.aes->Overhead();
    } else if (entry.IsEncrypted()) {
        pkware = std::get_if<PkwareCipher>(&*cipher);
        if (!pkware)
            DamagedEntry(entry, "такое шифрование не поддерживается");
        if (remaining < kEncryptionHeaderSize)
            DamagedEntry(entry, "нет заголовка шифрования");
        offset += kEncryptionHeaderSize;
        remaining -= kEncryptionHeaderSize;
    }
    if (offset > source_->Size() || remaining > source_->Size() - offset)
        DamagedEntry(entry, "данные выходят за конец архива");
    const std::uint64_t codeOffset = offset + remaining;

    std::vector<unsigned char> input(static_cast<std::size_t>(
        std::min<std::uint64_t>(kStreamBufferSize, std::max<std::uint64_t>(remaining, 1))));
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    // The single way in for entry data. It decrypts in place and in order, as both ciphers depend
    // on what came before, and overwrites `input`, so the previous piece must be used up before
    // the next call. Offset plus `remaining` stays constant throughout.
    const auto readMore = [&]() -> std::size_t {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), remaining));
        const std::size_t got = source_->ReadAt(offset, input.data(), want);
        if (got != want)
            DamagedEntry(entry, "данные выходят за конец архива");
        if (pkware)
            pkware->Decrypt(input.data(), got);
        else if (aes)
            aes->Decrypt(input.data(), got);
        offset += got;
        remaining -= got;
        return got;
    };

    if (method == kMethodStored) {
        // Stored data are not compressed, so without the encryption overhead both sizes must
        // agree.
        if (remaining != entry.size)
            DamagedEntry(entry, "размеры не согласуются");
        while (remaining > 0) {
            const std::size_t got = readMore();
            crc = static_cast<std::uint32_t>(crc32_z(crc, input.data(), got));
            produced += got;
            sink(input.data(), got);
        }
    } else if (entry.size <= kWholeEntrySize && remaining <= kWholeEntrySize) {
        // The buffer starts at no more than 256 KiB; enlarged to all that remains, it lets one
        // readMore fetch, say, 700 KiB of input, which libdeflate needs in one piece.
        input.resize(static_cast<std::size_t>(remaining));
        const std::size_t got = remaining > 0 ? readMore() : 0;
        // Exactly the announced size: content that is longer makes libdeflate report insufficient
        // space. Shorter content succeeds, because the real length is asked for through `size`,
        // and is caught by the size check at the end.
        std::vector<unsigned char> output(static_cast<std::size_t>(entry.size));
        std::size_t size = 0;
        const libdeflate_result result = libdeflate_deflate_decompress(
            ThreadDecompressor(), input.data(), got, output.data(), output.size(), &size);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            DamagedContent(entry, "данных больше, чем указано в размере");
        if (result != LIBDEFLATE_SUCCESS)
            DamagedContent(entry, "сжатые данные испорчены");
        crc = libdeflate_crc32(0, output.data(), size);
        produced = size;
        if (size > 0)
            sink(output.data(), size);
    } else {
        z_stream stream;
        std::memset(&stream, 0, sizeof stream);
        // Negative window bits select raw Deflate with a 32 KiB window. Zip data have no zlib
        // header or checksum, so the CRC is computed here.
        if (inflateInit2(&stream, -15) != Z_OK)
            throw Error("Не удаётся запустить распаковку: не хватает памяти");
        // Frees zlib's state on every way out, also when the sink or one of the damage reports
        // throws.
        struct Ender {
            z_stream* s;
            ~Ender() { inflateEnd(s); }
        } ender{&stream};
        // At least 1024 bytes even for an announced size of 0, so that inflate has room to show
        // surplus output.
        std::vector<unsigned char> output(static_cast<std::size_t>(
            std::min<std::uint64_t>(kStreamBufferSize, std::max<std::uint64_t>(entry.size, 1024))));
        bool finished = false;
        while (!finished) {
            // With every compressed byte taken in, zlib may still hold output for which
            // the buffer had no room last time: it is asked again without input.
            if (stream.avail_in == 0 && remaining > 0) {
                stream.avail_in = static_cast<uInt>(readMore());
                stream.next_in = input.data();
            }
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                DamagedContent(entry, "сжатые данные испорчены");
            const std::size_t got = output.size() - stream.avail_out;
            produced += got;
            // Checked before the sink is called, so the sink never gets more than entry.size
            // bytes, however far the data would expand.
            if (produced > entry.size)
                DamagedContent(entry, "данных больше, чем указано в размере");
            if (got > 0) {
                crc = static_cast<std::uint32_t>(crc32_z(crc, output.data(), got));
                sink(output.data(), got);
            }
            if (result == Z_STREAM_END) {
                finished = true;
            } else if (result == Z_BUF_ERROR) {
                // No progress although the output had room: the input is spoilt or at its end.
                if (stream.avail_in != 0)
                    DamagedContent(entry, "сжатые данные испорчены");
                // After the last input, inflate is called with none: it returns Z_OK while it
                // still hands out held output, and Z_BUF_ERROR once nothing is left. Getting here
                // thus means the stream stopped without its final block.
                if (remaining == 0)
                    DamagedContent(entry, "сжатые данные обрываются");
            }
        }
    }
    // Comes before the size and CRC checks, so altered data are reported as such. Decrypting the
    // rest matters because Code() must cover the whole cipher text, while inflate may stop before
    // its end.
    if (aes) {
        // Every byte of cipher text counts, also what Inflate left unread.
        while (remaining > 0)
            readMore();
        unsigned char stored[kAesCodeSize];
        if (source_->ReadAt(codeOffset, stored, sizeof stored) != sizeof stored)
            DamagedEntry(entry, "данные выходят за конец архива");
        if (CRYPTO_memcmp(aes->Code().data(), stored, kAesCodeSize) != 0)
            DamagedEntry(entry, "код подлинности AES не сходится (данные изменены)");
    }
    // Catches content shorter than announced; longer content was refused earlier.
    if (produced != entry.size)
        DamagedContent(entry, "размер не сходится");
    // Some AES entries store no CRC, and the field is then 0, as StoredCrc writes it. The
    // authentication code checked above has already vouched for their data.
    if (entry.aes && !entry.aes->KeepsCrc())
        return;
    // With PKWARE encryption this is where a wrong password that passed the check byte often
    // shows, hence the message that names both causes.
    if (crc != entry.crc)
        DamagedContent(entry, entry.IsEncrypted()
                                  ? "ошибка CRC (данные повреждены или пароль неверен)"
                                  : "ошибка CRC");
}

} // namespace kortel::zip
