#include "archive/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "archive/OrderedWork.h"
#include "archive/PkwareCrypto.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/SecretBox.h"
#include "platform/Utf8.h"

namespace kortel::zip {

namespace {

constexpr std::size_t kDictionarySize = 32768;
constexpr std::size_t kOutputBufferSize = 1u << 20;

// What the main thread learnt of a file when it was added.
struct FileJob {
    SourceFile source;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::uint8_t dosAttributes = kDosArchive;
    std::uint32_t chunkCount = 1;
    bool skip = false;   // nothing to write: not a file, or a duplicate name
    std::string failure; // could not even be looked at (stat failed)
    std::atomic<bool> cancelled{false};
};

// One piece of a file: read and compressed by a worker, written by the main thread.
struct Chunk {
    std::shared_ptr<FileJob> file;
    std::uint32_t index = 0;
    bool last = true;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // results
    std::string failure;
    std::vector<unsigned char> data;
    std::uint32_t crc = 0;
};

// The per-thread means of compressing: a Deflate stream reused for every piece.
class Compressor {
public:
    Compressor() {
        std::memset(&stream_, 0, sizeof stream_);
        if (deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw Error("Не удаётся запустить сжатие: не хватает памяти");
    }
    ~Compressor() { deflateEnd(&stream_); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Reads and compresses one piece; a failure is left in chunk.failure.
    void Process(Chunk& chunk) {
        chunk.failure.clear();
        chunk.data.clear();
        const FileJob& file = *chunk.file;
        platform::HostFile source;
        if (!source.Open(file.source.hostPath)) {
            chunk.failure = SystemErrorText(
                "Не удаётся открыть файл " + Quoted(file.source.displayName), errno);
            return;
        }
        if (source.Kind() != platform::EntryKind::File) {
            chunk.failure =
                "Не удаётся прочитать файл " + Quoted(file.source.displayName) + ": это не файл";
            return;
        }
        const std::uint64_t dictionaryStart =
            chunk.offset >= kDictionarySize ? chunk.offset - kDictionarySize : 0;
        const std::size_t dictionaryLength =
            static_cast<std::size_t>(chunk.offset - dictionaryStart);
        const std::size_t total = dictionaryLength + static_cast<std::size_t>(chunk.length);
        input_.resize(total);
        const ssize_t got = source.ReadAt(input_.data(), total, dictionaryStart);
        if (got < 0) {
            chunk.failure = SystemErrorText(
                "Не удаётся прочитать файл " + Quoted(file.source.displayName), errno);
            return;
        }
        if (static_cast<std::size_t>(got) < total) {
            chunk.failure = "Не удаётся прочитать файл " + Quoted(file.source.displayName) +
                            ": файл стал короче, пока его читали";
            return;
        }
        unsigned char* piece = input_.data() + dictionaryLength;
        chunk.crc =
            static_cast<std::uint32_t>(crc32_z(0, piece, static_cast<std::size_t>(chunk.length)));

        deflateReset(&stream_);
        if (dictionaryLength > 0)
            deflateSetDictionary(&stream_, input_.data(), static_cast<uInt>(dictionaryLength));
        chunk.data.resize(deflateBound(&stream_, static_cast<uLong>(chunk.length)) + 16);
        stream_.next_in = piece;
        stream_.avail_in = static_cast<uInt>(chunk.length);
        std::size_t produced = 0;
        const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            stream_.next_out = chunk.data.data() + produced;
            stream_.avail_out = static_cast<uInt>(chunk.data.size() - produced);
            const int result = deflate(&stream_, flush);
            produced = chunk.data.size() - stream_.avail_out;
            if (result == Z_STREAM_END || (flush == Z_SYNC_FLUSH && stream_.avail_in == 0 &&
                                           stream_.avail_out > 0 && result == Z_OK))
                break;
            if (result != Z_OK && result != Z_BUF_ERROR)
                throw Error("Сжатие не удалось: " + Quoted(file.source.displayName));
            chunk.data.resize(chunk.data.size() * 2 + 64);
        }
        chunk.data.resize(produced);
        chunk.data.shrink_to_fit();
        if (input_.capacity() > 4 * (kDictionarySize + (1u << 20)))
            std::vector<unsigned char>().swap(input_);
    }

private:
    z_stream stream_;
    std::vector<unsigned char> input_;
};

// The entry being written.
struct OpenEntry {
    std::uint64_t headerOffset = 0;
    std::uint16_t flags = 0;
    DosDateTime dos;
    std::string headerName;
    std::string extra;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0; // encryption header included
    std::uint64_t size = 0;
    std::optional<PkwareCipher> cipher;
};

} // namespace

struct ZipWriter::Impl {
    WriterOptions options;
    Callbacks callbacks;
    ZipSeams seams;
    std::string hostPath;
    platform::HostFile archive;
    platform::HostFileInfo archiveInfo; // the archive itself is never one of its entries
    bool finished = false;

    // Output: bytes from bufferStart on are still in the buffer.
    std::vector<unsigned char> buffer;
    std::uint64_t bufferStart = 0;

    std::string central;
    std::uint32_t entries = 0;
    // The names of the entries written, case folded. A name is taken when its entry is
    // written, not when its file is added: a file that fails and is left out leaves the
    // name to the next file of that name.
    std::unordered_set<std::string> names;
    OpenEntry entry;

    std::unique_ptr<Compressor> inlineCompressor; // for a file read again after a failure
    std::size_t bytesInFlight = 0;                // file data of the chunks in the pipeline
    KeepAlive keepAlive;
    // Every chunk not yet written, in archive order. Declared last, so that its workers end
    // before anything else here goes.
    OrderedWork<Chunk> pipeline;

    ~Impl() { platform::WipeSecret(options.password); }

    // ---- output ----

    std::string ArchiveText() const {
        return Quoted(options.archiveName.empty() ? hostPath : options.archiveName);
    }

    std::uint64_t Position() const { return bufferStart + buffer.size(); }

    void WriteAt(const unsigned char* data, std::size_t size, std::uint64_t offset) {
        if (!archive.WriteAt(data, size, offset))
            throw Error(SystemErrorText("Не удаётся записать архив " + ArchiveText(), errno));
    }

    void Flush() {
        WriteAt(buffer.data(), buffer.size(), bufferStart);
        bufferStart += buffer.size();
        buffer.clear();
    }

    void Append(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        if (buffer.size() + size > kOutputBufferSize && !buffer.empty())
            Flush();
        if (size >= kOutputBufferSize) {
            WriteAt(bytes, size, bufferStart);
            bufferStart += size;
            return;
        }
        buffer.insert(buffer.end(), bytes, bytes + size);
    }

    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }

    // Overwrites bytes already written (the CRC and sizes of a local header).
    void Patch(std::uint64_t offset, const unsigned char* data, std::size_t size) {
        if (offset >= bufferStart) {
            std::memcpy(buffer.data() + (offset - bufferStart), data, size);
        } else {
            Flush();
            WriteAt(data, size, offset);
        }
    }

    // Cuts the archive back to `offset` (an entry given up half way).
    void Truncate(std::uint64_t offset) {
        if (offset >= bufferStart) {
            buffer.resize(static_cast<std::size_t>(offset - bufferStart));
            return;
        }
        buffer.clear();
        bufferStart = offset;
        if (!archive.Truncate(offset))
            throw Error(SystemErrorText("Не удаётся записать архив " + ArchiveText(), errno));
    }

    void CheckLimit(std::uint64_t value, const char* what) const {
        if (value > options.limits.maxValue)
            throw Error("Архив " + ArchiveText() + " превысил бы 4 ГиБ (" + what +
                        "): архив zip без ZIP64 столько не вмещает");
    }

    // ---- entries ----

    void BeginEntry(const FileJob& file, const Chunk& first) {
        if (entries >= options.limits.maxEntries)
            throw Error("В архив " + ArchiveText() + " нельзя поместить больше " +
                        std::to_string(options.limits.maxEntries) +
                        " файлов: архив zip без ZIP64 больше не вмещает");
        entry = OpenEntry{};
        entry.headerOffset = Position();
        CheckLimit(entry.headerOffset, "смещение файла");
        names.insert(platform::FoldCase(file.source.entryName));
        const bool encrypted = !options.password.empty();
        const bool whole = first.last;
        entry.flags = kFlagSuperFast;
        if (encrypted)
            entry.flags |= kFlagEncrypted;
        // An encrypted entry that is written before its CRC is known checks the password
        // against the time, and its CRC and sizes follow the data.
        if (encrypted && !whole)
            entry.flags |= kFlagDataDescriptor;
        entry.dos = ToDosDateTime(seams.toLocalTime(static_cast<std::time_t>(file.modified)));
        entry.headerName = EncodeOemName(file.source.entryName);
        entry.extra = BuildExtraField(file.source.entryName, entry.headerName, file.modified);
        if (entry.headerName.size() > 0xFFFF || entry.extra.size() > 0xFFFF)
            throw Error("Имя файла " + Quoted(file.source.displayName) +
                        " слишком длинное для архива zip");
        const std::size_t headerExtra = encrypted ? kEncryptionHeaderSize : 0;
        std::uint32_t crc = 0, compressed = 0, size = 0;
        if (whole) {
            CheckLimit(first.data.size() + headerExtra, "размер файла");
            crc = first.crc;
            compressed = static_cast<std::uint32_t>(first.data.size() + headerExtra);
            size = static_cast<std::uint32_t>(file.size);
        }
        std::string header;
        header.reserve(kLocalHeaderSize + entry.headerName.size() + entry.extra.size());
        PutU32(header, kLocalHeaderSignature);
        PutU16(header, kVersion20);
        PutU16(header, entry.flags);
        PutU16(header, kMethodDeflated);
        PutU16(header, entry.dos.time);
        PutU16(header, entry.dos.date);
        PutU32(header, crc);
        PutU32(header, compressed);
        PutU32(header, size);
        PutU16(header, static_cast<std::uint16_t>(entry.headerName.size()));
        PutU16(header, static_cast<std::uint16_t>(entry.extra.size()));
        header += entry.headerName;
        header += entry.extra;
        Append(header);
        entry.compressedSize = headerExtra;
        if (encrypted) {
            unsigned char encryptionHeader[kEncryptionHeaderSize];
            seams.randomBytes(encryptionHeader, kEncryptionHeaderSize - 1);
            entry.cipher.emplace(options.password);
            entry.cipher->EncryptHeader(encryptionHeader,
                                        CheckByte(entry.flags, first.crc, entry.dos.time));
            Append(encryptionHeader, kEncryptionHeaderSize);
        }
    }

    void AppendChunk(Chunk& chunk) {
        if (entry.cipher)
            entry.cipher->Encrypt(chunk.data.data(), chunk.data.size());
        entry.crc = chunk.index == 0
                        ? chunk.crc
                        : static_cast<std::uint32_t>(crc32_combine(
                              entry.crc, chunk.crc, static_cast<z_off_t>(chunk.length)));
        entry.compressedSize += chunk.data.size();
        entry.size += chunk.length;
        CheckLimit(entry.compressedSize, "размер файла");
        Append(chunk.data.data(), chunk.data.size());
        std::vector<unsigned char>().swap(chunk.data);
    }

    void EndEntry(const FileJob& file) {
        if (file.chunkCount > 1) {
            if (entry.flags & kFlagDataDescriptor) {
                std::string descriptor;
                PutU32(descriptor, kDataDescriptorSignature);
                PutU32(descriptor, entry.crc);
                PutU32(descriptor, static_cast<std::uint32_t>(entry.compressedSize));
                PutU32(descriptor, static_cast<std::uint32_t>(entry.size));
                Append(descriptor);
            } else {
                unsigned char values[12];
                StoreU32(values, entry.crc);
                StoreU32(values + 4, static_cast<std::uint32_t>(entry.compressedSize));
                StoreU32(values + 8, static_cast<std::uint32_t>(entry.size));
                Patch(entry.headerOffset + 14, values, sizeof values);
            }
        }
        PutU32(central, kCentralHeaderSignature);
        PutU16(central, kVersion20); // made by: MS-DOS, 2.0
        PutU16(central, kVersion20);
        PutU16(central, entry.flags);
        PutU16(central, kMethodDeflated);
        PutU16(central, entry.dos.time);
        PutU16(central, entry.dos.date);
        PutU32(central, entry.crc);
        PutU32(central, static_cast<std::uint32_t>(entry.compressedSize));
        PutU32(central, static_cast<std::uint32_t>(entry.size));
        PutU16(central, static_cast<std::uint16_t>(entry.headerName.size()));
        PutU16(central, static_cast<std::uint16_t>(entry.extra.size()));
        PutU16(central, 0); // comment
        PutU16(central, 0); // disk
        PutU16(central, 0); // internal attributes
        PutU32(central, file.dosAttributes);
        PutU32(central, static_cast<std::uint32_t>(entry.headerOffset));
        central += entry.headerName;
        central += entry.extra;
        ++entries;
        entry.cipher.reset();
    }

    // ---- the pipeline ----

    void StartWorkers() {
        // Each worker keeps one Compressor, made when it first has a piece to compress.
        pipeline.Start(WorkerThreadCount(options.threads), [] {
            return [compressor = std::unique_ptr<Compressor>()](Chunk& chunk) mutable {
                if (chunk.file->cancelled)
                    return;
                try {
                    if (!compressor)
                        compressor = std::make_unique<Compressor>();
                    compressor->Process(chunk);
                } catch (const std::exception& error) {
                    chunk.failure = error.what();
                }
            };
        });
    }

    void StopWorkers() { pipeline.Stop(); }

    void Submit(Chunk chunk, bool toWorkers) {
        bytesInFlight += static_cast<std::size_t>(chunk.length);
        pipeline.Submit(std::move(chunk), toWorkers);
    }

    // Writes finished chunks from the head of the order, and waits for the head while the
    // data in flight is over its bounds; with drainAll, until nothing is left in flight.
    void Pump(bool drainAll) {
        pipeline.Pump(
            drainAll,
            [this](std::size_t chunks) {
                return bytesInFlight > options.maxBytesInFlight ||
                       chunks > options.maxChunksInFlight;
            },
            [this](Chunk& head) {
                WriteHead(head);
                bytesInFlight -= static_cast<std::size_t>(head.length);
                keepAlive.Beat();
                return true;
            },
            keepAlive);
    }

    void WriteHead(Chunk& chunk) {
        FileJob& file = *chunk.file;
        if (file.cancelled)
            return; // the rest of a file that was written again or left out
        if (file.skip ||
            (chunk.index == 0 && names.count(platform::FoldCase(file.source.entryName)))) {
            file.cancelled = true;
            Done(file, false);
            return;
        }
        std::string failure = !file.failure.empty() ? file.failure : chunk.failure;
        if (failure.empty()) {
            if (chunk.index == 0)
                BeginEntry(file, chunk);
            AppendChunk(chunk);
            if (chunk.last) {
                EndEntry(file);
                Done(file, true);
            }
            return;
        }
        // The file could not be read: give up what was written of it and ask.
        file.cancelled = true;
        if (chunk.index > 0)
            Truncate(entry.headerOffset);
        for (;;) {
            const FileErrorChoice choice = callbacks.onReadError
                                               ? callbacks.onReadError(file.source, failure)
                                               : FileErrorChoice::Abort;
            if (choice == FileErrorChoice::Abort)
                throw Error(failure);
            if (choice == FileErrorChoice::Ignore) {
                names.erase(platform::FoldCase(file.source.entryName));
                Done(file, false);
                return;
            }
            failure = WriteInline(file);
            if (failure.empty())
                return;
        }
    }

    void Done(const FileJob& file, bool added) {
        if (callbacks.onFileDone)
            callbacks.onFileDone(file.source, added);
    }

    // Reads, compresses and writes a file on this thread (after Retry). Gives the failure,
    // or "" when the file was written.
    std::string WriteInline(FileJob& file) {
        auto fresh = std::make_shared<FileJob>();
        fresh->source = file.source;
        fresh->failure = Inspect(*fresh);
        if (!fresh->failure.empty())
            return fresh->failure;
        if (fresh->skip) {
            names.erase(platform::FoldCase(file.source.entryName));
            Done(*fresh, false);
            return {};
        }
        if (!inlineCompressor)
            inlineCompressor = std::make_unique<Compressor>();
        const std::uint64_t start = Position();
        for (std::uint32_t i = 0; i < fresh->chunkCount; ++i) {
            Chunk chunk = MakeChunk(fresh, i);
            inlineCompressor->Process(chunk);
            if (!chunk.failure.empty()) {
                if (i > 0)
                    Truncate(start);
                return chunk.failure;
            }
            if (i == 0)
                BeginEntry(*fresh, chunk);
            AppendChunk(chunk);
            keepAlive.Beat();
        }
        EndEntry(*fresh);
        Done(*fresh, true);
        return {};
    }

    // Looks at a file: size, time, attributes; gives a failure text or "".
    std::string Inspect(FileJob& file) {
        const auto info = platform::InspectPath(file.source.hostPath);
        if (!info)
            return SystemErrorText("Не удаётся открыть файл " + Quoted(file.source.displayName),
                                   errno);
        if (info->kind != platform::EntryKind::File || info->identity == archiveInfo.identity) {
            file.skip = true; // a folder, a device, a pipe or the archive being written
            return {};
        }
        file.size = info->size;
        if (file.size > options.limits.maxValue)
            throw Error("Файл " + Quoted(file.source.displayName) +
                        " занимает 4 ГиБ или больше: архив zip без ZIP64 его не вмещает");
        file.modified = info->modified;
        file.dosAttributes = kDosArchive;
        if (!info->OwnerMayWrite())
            file.dosAttributes |= kDosReadOnly;
        const auto slash = file.source.entryName.find_last_of('/');
        const std::string_view baseName =
            slash == std::string::npos ? std::string_view(file.source.entryName)
                                       : std::string_view(file.source.entryName).substr(slash + 1);
        if (baseName.size() > 1 && baseName[0] == '.')
            file.dosAttributes |= kDosHidden;
        const std::uint64_t pieces = (file.size + options.chunkSize - 1) / options.chunkSize;
        file.chunkCount = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, pieces));
        return {};
    }

    Chunk MakeChunk(const std::shared_ptr<FileJob>& file, std::uint32_t index) const {
        Chunk chunk;
        chunk.file = file;
        chunk.index = index;
        chunk.offset = static_cast<std::uint64_t>(index) * options.chunkSize;
        chunk.length = std::min<std::uint64_t>(options.chunkSize,
                                               file->size - std::min(file->size, chunk.offset));
        chunk.last = index + 1 == file->chunkCount;
        return chunk;
    }
};

ZipWriter::ZipWriter(const std::string& archiveHostPath, WriterOptions options, Callbacks callbacks)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    platform::WipeSecret(options.password); // what the move left behind
    if (impl_->options.chunkSize < 4096)
        impl_->options.chunkSize = 4096;
    impl_->callbacks = std::move(callbacks);
    impl_->keepAlive = KeepAlive(impl_->callbacks.keepAlive);
    impl_->seams = impl_->options.seams ? *impl_->options.seams : CurrentZipSeams();
    impl_->hostPath = archiveHostPath;
    if (!impl_->archive.Create(archiveHostPath))
        throw Error(SystemErrorText("Не удаётся создать архив " + impl_->ArchiveText(), errno));
    if (const auto info = impl_->archive.Info())
        impl_->archiveInfo = *info;
    impl_->buffer.reserve(kOutputBufferSize);
    impl_->StartWorkers();
}

ZipWriter::~ZipWriter() {
    impl_->StopWorkers();
    if (impl_->archive.IsOpen()) {
        impl_->archive.Close();
        if (!impl_->finished)
            platform::RemoveFile(impl_->hostPath);
    }
}

void ZipWriter::Add(SourceFile source) {
    if (impl_->finished)
        throw Error("Архив " + impl_->ArchiveText() + " уже закрыт");
    auto file = std::make_shared<FileJob>();
    file->source = std::move(source);
    if (file->source.entryName.empty()) {
        file->skip = true;
    } else if (impl_->names.count(platform::FoldCase(file->source.entryName))) {
        file->skip = true; // no need to read it: that name is in the archive already
    } else {
        file->failure = impl_->Inspect(*file);
    }
    if (file->skip || !file->failure.empty()) {
        impl_->Submit(impl_->MakeChunk(file, 0), false);
    } else {
        for (std::uint32_t i = 0; i < file->chunkCount; ++i) {
            impl_->Submit(impl_->MakeChunk(file, i), true);
            impl_->Pump(false);
        }
    }
    impl_->Pump(false);
}

void ZipWriter::Finish() {
    if (impl_->finished)
        return;
    Impl& w = *impl_;
    w.Pump(true);
    const std::uint64_t centralOffset = w.Position();
    w.CheckLimit(centralOffset, "смещение каталога");
    w.CheckLimit(centralOffset + w.central.size() + kEndOfCentralSize, "размер архива");
    w.Append(w.central);
    std::string end;
    PutU32(end, kEndOfCentralSignature);
    PutU16(end, 0);
    PutU16(end, 0);
    PutU16(end, static_cast<std::uint16_t>(w.entries));
    PutU16(end, static_cast<std::uint16_t>(w.entries));
    PutU32(end, static_cast<std::uint32_t>(w.central.size()));
    PutU32(end, static_cast<std::uint32_t>(centralOffset));
    PutU16(end, 0);
    w.Append(end);
    w.Flush();
    w.StopWorkers();
    if (!w.archive.Close()) {
        const int error = errno;
        platform::RemoveFile(w.hostPath);
        throw Error(SystemErrorText("Не удаётся записать архив " + w.ArchiveText(), error));
    }
    w.finished = true;
}

std::uint32_t ZipWriter::EntryCount() const {
    return impl_->entries;
}

} // namespace kortel::zip
