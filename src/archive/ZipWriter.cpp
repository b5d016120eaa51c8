#include "archive/ZipWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "archive/OrderedWork.h"
#include "archive/ReadWindow.h"
#include "archive/ZipCompression.h"
#include "archive/ZipEncryption.h"
#include "archive/ZipOutput.h"
#include "archive/ZipReader.h"
#include "archive/ZipRecords.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/HostFile.h"
#include "platform/SecretBox.h"
#include "platform/Utf8.h"

namespace kortel::zip {

namespace {

// What the main thread learnt of a file when it was added.
struct FileJob {
    SourceFile source;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::uint8_t dosAttributes = kDosArchive;
    std::uint32_t permissions = 0644; // the permission bits of its mode
    std::uint32_t chunkCount = 1;
    bool skip = false;                        // nothing to write: not a file, or a duplicate name
    std::string failure;                      // could not even be looked at (stat failed)
    std::optional<platform::FileStamp> stamp; // as it was seen before it was read
    const PackedEntry* reuse = nullptr;       // its entry in the earlier archive, unchanged
    std::atomic<bool> cancelled{false};
};

// One piece of a file: read and compressed by a worker, written by the main thread.
struct Chunk : Piece {
    std::shared_ptr<FileJob> file;
    std::uint32_t index = 0;
    // The first piece of an AES entry: its keys, derived by the worker that compressed it.
    std::unique_ptr<EntryEncryption> encryption;
};

// The entry being written.
struct OpenEntry {
    EntryRecord record;
    std::unique_ptr<EntryEncryption> encryption;
};

} // namespace

struct ZipWriter::Impl {
    WriterOptions options;
    Callbacks callbacks;
    ZipSeams seams;
    std::string hostPath;
    std::unique_ptr<ZipOutput> output;
    bool created = false;
    bool finished = false;
    WrittenArchive written; // once finished

    std::string central; // the central records of the entries written
    std::uint64_t entries = 0;
    // The names of the entries written, case folded. A name is taken when its entry is
    // written, not when its file is added: a file that fails and is left out leaves the
    // name to the next file of that name.
    std::unordered_set<std::string> names;
    OpenEntry entry;

    PackedArchive packed;  // with options.recordPacked: what the entries were packed from
    ReadWindow copyWindow; // over the previous archive, for the entries copied from it

    std::unique_ptr<PieceCompressor> inlineCompressor; // for a file read again after a failure
    std::size_t bytesInFlight = 0;                     // file data of the chunks in the pipeline
    KeepAlive keepAlive;
    // Every chunk not yet written, in archive order. Declared last, so that its workers end
    // before anything else here goes.
    OrderedWork<Chunk> pipeline;

    ~Impl() { platform::WipeSecret(options.password); }

    std::string ArchiveText() const {
        return Quoted(options.archiveName.empty() ? hostPath : options.archiveName);
    }

    // ---- entries ----

    std::unique_ptr<EntryEncryption> NewEncryption() const {
        return options.encryption == EncryptionMethod::Aes256
                   ? AesEncryption(options.password)
                   : TraditionalEncryption(options.password, seams);
    }

    std::size_t TrailerSize() const {
        return entry.encryption ? entry.encryption->TrailerSize() : 0;
    }

    // Writes the local header (and the encryption header). The local header carries a ZIP64
    // record when the file's size says it needs one, or when `zip64` asks for it.
    void BeginEntry(const FileJob& file, Chunk& first, bool zip64) {
        entry = OpenEntry{};
        EntryRecord& record = entry.record;
        record.headerOffset = output->Position();
        names.insert(platform::FoldCase(file.source.entryName));
        const bool encrypted = !options.password.empty();
        const bool whole = first.last;
        // Bits 1 and 2 tell the Deflate level; a stored entry has none.
        record.method = whole && first.stored ? kMethodStored : kMethodDeflated;
        record.flags = record.method == kMethodDeflated ? kFlagSuperFast : 0;
        if (encrypted) {
            record.flags |= kFlagEncrypted;
            entry.encryption = first.encryption ? std::move(first.encryption) : NewEncryption();
        }
        // An entry whose encryption header needs the CRC, written before its CRC is known,
        // checks the password against the time, and its CRC and sizes follow the data.
        if (encrypted && !whole && entry.encryption->HeaderNeedsCrc())
            record.flags |= kFlagDataDescriptor;
        record.dos = ToDosDateTime(seams.toLocalTime(static_cast<std::time_t>(file.modified)));
        record.headerName = EncodeOemName(file.source.entryName);
        record.extra = BuildExtraField(file.source.entryName, record.headerName, file.modified);
        if (entry.encryption)
            entry.encryption->Describe(record);
        // Made on Unix, as zip tools on Linux write it: the mode in the upper half of the
        // external attributes, where readers on Unix take it from; the DOS attributes stay
        // in the low byte for the installations that read only those.
        record.versionMadeBy = static_cast<std::uint16_t>(kHostUnix << 8 | kVersion20);
        record.externalAttributes =
            (kUnixRegularFile | file.permissions) << 16 | file.dosAttributes;
        if (record.headerName.size() > 0xFFFF || record.extra.size() > 0xFFFF)
            throw Error("Имя файла " + Quoted(file.source.displayName) +
                        " слишком длинное для архива zip");
        const std::size_t headerSize = entry.encryption ? entry.encryption->HeaderSize() : 0;
        const std::size_t added = headerSize + TrailerSize();
        const ZipLimits& limits = seams.limits;
        record.localZip64 = zip64 || file.size > limits.maxEntrySize ||
                            (whole && first.data.size() + added > limits.maxEntrySize);
        if (whole) {
            record.crc = first.crc;
            record.compressedSize = first.data.size() + added;
            record.size = file.size;
        }
        const std::string header = LocalHeader(record);
        // Until the entry ends, its header may still be filled in, or the entry cut off.
        output->Hold(record.headerOffset, header.size());
        output->Append(header);
        record.crc = 0;
        record.compressedSize = headerSize;
        record.size = 0;
        if (entry.encryption)
            output->Append(entry.encryption->Header(record.flags, first.crc, record.dos.time));
    }

    // Writes a piece of the entry's data; false, with nothing written, when the sizes would
    // outgrow a local header without a ZIP64 record (data that do not compress, in a file
    // just under the limit): the entry must then be written again with one.
    bool AppendChunk(Chunk& chunk) {
        EntryRecord& record = entry.record;
        if (entry.encryption)
            entry.encryption->Encrypt(chunk.data.data(), chunk.data.size());
        record.crc = chunk.index == 0 ? chunk.crc : CombineCrc(record.crc, chunk.crc, chunk.length);
        record.compressedSize += chunk.data.size();
        record.size += chunk.length;
        if (!record.localZip64 &&
            (record.compressedSize + TrailerSize() > seams.limits.maxEntrySize ||
             record.size > seams.limits.maxEntrySize))
            return false;
        output->Append(chunk.data.data(), chunk.data.size());
        std::vector<unsigned char>().swap(chunk.data);
        if (callbacks.onBytes)
            callbacks.onBytes(chunk.length);
        return true;
    }

    void EndEntry(const FileJob& file) {
        EntryRecord& record = entry.record;
        if (TrailerSize() > 0) {
            const std::string trailer = entry.encryption->Trailer();
            output->Append(trailer);
            record.compressedSize += trailer.size();
        }
        if (file.chunkCount > 1) {
            if (record.flags & kFlagDataDescriptor) {
                output->Append(DataDescriptor(record));
            } else {
                for (const auto& [at, bytes] : LocalHeaderPatches(record))
                    output->Patch(record.headerOffset + at, bytes.data(), bytes.size());
            }
        }
        output->Release();
        central += CentralRecord(record, seams.limits);
        ++entries;
        entry.encryption.reset();
        RecordPacked(file, record);
    }

    void RecordPacked(const FileJob& file, const EntryRecord& record) {
        if (!options.recordPacked || !file.stamp)
            return;
        PackedEntry packedEntry;
        packedEntry.entryName = file.source.entryName;
        packedEntry.displayName = file.source.displayName;
        packedEntry.stamp = *file.stamp;
        packedEntry.record = record;
        packedEntry.record.headerName.clear(); // read again from the local header
        packedEntry.record.extra.clear();
        packedEntry.length = output->Position() - record.headerOffset;
        packed.entries.push_back(std::move(packedEntry));
    }

    // Copies an unchanged file's entry from the earlier archive as it stands: its local
    // header, data and data descriptor; its central record is made anew for where it lies
    // now, with the name and extra records of its local header. False, with nothing written,
    // when the earlier archive cannot give the bytes, or they are not the entry the record
    // describes: the file is then packed afresh.
    bool CopyEntry(const FileJob& file) {
        const PackedEntry& from = *file.reuse;
        const ByteSource& bytes = options.reuse->Bytes();
        EntryRecord record = from.record;
        record.headerOffset = output->Position();
        output->Hold(record.headerOffset, 0);
        try {
            for (std::uint64_t done = 0; done < from.length;) {
                const auto want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(ReadWindow::kSize, from.length - done));
                const unsigned char* piece =
                    copyWindow.View(bytes, from.record.headerOffset + done, want);
                if (!piece)
                    throw ZipDataError("короткий архив");
                if (done == 0 && !TakeLocalHeader(piece, want, record))
                    throw ZipDataError("не тот заголовок");
                output->Append(piece, want);
                done += want;
                keepAlive.Beat();
            }
        } catch (const Error&) {
            output->Truncate(record.headerOffset);
            output->Release();
            return false;
        }
        output->Release();
        names.insert(platform::FoldCase(file.source.entryName));
        central += CentralRecord(record, seams.limits);
        ++entries;
        RecordPacked(file, record);
        if (callbacks.onBytes)
            callbacks.onBytes(file.size);
        return true;
    }

    // Whether the bytes begin with the local header of the entry the record describes; if so
    // its name and extra records (those of both headers: the local ZIP64 record aside) go
    // into the record.
    static bool TakeLocalHeader(const unsigned char* header, std::size_t size,
                                EntryRecord& record) {
        if (size < kLocalHeaderSize || GetU32(header) != kLocalHeaderSignature ||
            GetU16(header + 6) != record.flags || GetU16(header + 8) != record.method ||
            GetU16(header + 10) != record.dos.time || GetU16(header + 12) != record.dos.date)
            return false;
        const std::size_t nameSize = GetU16(header + 26);
        const std::size_t extraSize = GetU16(header + 28);
        if (size < kLocalHeaderSize + nameSize + extraSize)
            return false;
        std::string_view extra(reinterpret_cast<const char*>(header) + kLocalHeaderSize + nameSize,
                               extraSize);
        if (record.localZip64) {
            constexpr std::size_t kZip64LocalSize = 4 + 16;
            if (extra.size() < kZip64LocalSize ||
                GetU16(reinterpret_cast<const unsigned char*>(extra.data())) != kExtraZip64)
                return false;
            extra.remove_prefix(kZip64LocalSize);
        }
        record.headerName.assign(reinterpret_cast<const char*>(header) + kLocalHeaderSize,
                                 nameSize);
        record.extra.assign(extra);
        return true;
    }

    // ---- the pipeline ----

    void StartWorkers() {
        // Each worker keeps one PieceCompressor, made when it first has a piece to compress.
        // An AES entry's keys are derived there too, for its first piece: the derivation is
        // slow on purpose, and an archive may hold thousands of small files.
        const bool aes =
            !options.password.empty() && options.encryption == EncryptionMethod::Aes256;
        pipeline.Start(WorkerThreadCount(options.threads), [this, aes] {
            return
                [this, aes, compressor = std::unique_ptr<PieceCompressor>()](Chunk& chunk) mutable {
                    if (chunk.file->cancelled)
                        return;
                    try {
                        if (!compressor)
                            compressor = std::make_unique<PieceCompressor>();
                        compressor->Process(chunk.file->source.hostPath,
                                            chunk.file->source.displayName, chunk);
                    } catch (const std::exception& error) {
                        chunk.failure = error.what();
                    }
                    if (aes && chunk.index == 0 && chunk.failure.empty()) {
                        try {
                            chunk.encryption = AesEncryption(options.password);
                        } catch (const std::exception&) {
                            // made again on the writing thread, where its failure is told
                        }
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
        if (file.reuse) {
            file.cancelled = true;
            if (CopyEntry(file)) {
                Done(file, true);
                return;
            }
            file.reuse = nullptr;
            const std::string failure = WriteInline(file, false);
            if (failure.empty())
                return;
            file.failure = failure; // asked about below, as any file that cannot be read
        }
        std::string failure = !file.failure.empty() ? file.failure : chunk.failure;
        if (failure.empty()) {
            if (chunk.index == 0)
                BeginEntry(file, chunk, false);
            if (AppendChunk(chunk)) {
                if (chunk.last) {
                    EndEntry(file);
                    Done(file, true);
                }
                return;
            }
            file.cancelled = true;
            output->Truncate(entry.record.headerOffset);
            failure = WriteInline(file, true);
            if (failure.empty())
                return;
        }
        // The file could not be read: give up what was written of it and ask.
        file.cancelled = true;
        if (chunk.index > 0)
            output->Truncate(entry.record.headerOffset);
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
            failure = WriteInline(file, false);
            if (failure.empty())
                return;
        }
    }

    void Done(const FileJob& file, bool added) {
        if (callbacks.onFileDone)
            callbacks.onFileDone(file.source, added);
    }

    // Reads, compresses and writes a file on this thread (after Retry, or again with a ZIP64
    // record in its local header). Gives the failure, or "" when the file was written.
    std::string WriteInline(FileJob& file, bool zip64) {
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
            inlineCompressor = std::make_unique<PieceCompressor>();
        const std::uint64_t start = output->Position();
        for (std::uint32_t i = 0; i < fresh->chunkCount; ++i) {
            Chunk chunk = MakeChunk(fresh, i);
            inlineCompressor->Process(fresh->source.hostPath, fresh->source.displayName, chunk);
            if (!chunk.failure.empty()) {
                if (i > 0)
                    output->Truncate(start);
                return chunk.failure;
            }
            if (i == 0)
                BeginEntry(*fresh, chunk, zip64);
            if (!AppendChunk(chunk)) {
                output->Truncate(start);
                return WriteInline(file, true);
            }
            keepAlive.Beat();
        }
        EndEntry(*fresh);
        Done(*fresh, true);
        return {};
    }

    // Looks at a file: size, time, attributes; gives a failure text or "".
    std::string Inspect(FileJob& file) {
        // A stamp taken before the archive was made that names the archive itself was taken
        // of a file that has gone since, whose number the archive took: looked at again.
        if (file.stamp && platform::FileIdentity{file.stamp->device, file.stamp->inode} ==
                              output->Info().identity)
            file.stamp.reset();
        // A regular file is stamped (one look at it gives all), anything else looked at.
        if (!file.stamp)
            file.stamp = platform::StampOfFile(file.source.hostPath);
        if (!file.stamp) {
            const auto info = platform::InspectPath(file.source.hostPath);
            if (!info)
                return SystemErrorText("Не удаётся открыть файл " + Quoted(file.source.displayName),
                                       errno);
            if (info->kind != platform::EntryKind::File)
                file.skip = true; // a folder, a device, a pipe
            else
                return SystemErrorText("Не удаётся открыть файл " + Quoted(file.source.displayName),
                                       EIO);
            return {};
        }
        const platform::FileStamp& stamp = *file.stamp;
        if (platform::FileIdentity{stamp.device, stamp.inode} == output->Info().identity) {
            file.skip = true; // the archive being written
            return {};
        }
        file.size = stamp.size;
        file.modified = stamp.ModifiedSeconds(); // rounded down, as the host gives them
        file.permissions = stamp.permissions & 07777;
        file.dosAttributes = kDosArchive;
        if ((stamp.permissions & 0200) == 0)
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
    impl_->output = std::make_unique<ZipOutput>(impl_->ArchiveText());
    if (!impl_->output->Create(archiveHostPath))
        throw Error(SystemErrorText("Не удаётся создать архив " + impl_->ArchiveText(), errno));
    impl_->created = true;
    impl_->StartWorkers();
}

ZipWriter::~ZipWriter() {
    impl_->StopWorkers();
    if (impl_->created && !impl_->finished) {
        impl_->output->Abandon();
        platform::RemoveFile(impl_->hostPath);
    }
}

void ZipWriter::Add(SourceFile source, std::optional<platform::FileStamp> stamp) {
    if (impl_->finished)
        throw Error("Архив " + impl_->ArchiveText() + " уже закрыт");
    auto file = std::make_shared<FileJob>();
    file->source = std::move(source);
    file->stamp = std::move(stamp);
    if (file->source.entryName.empty()) {
        file->skip = true;
    } else if (impl_->names.count(platform::FoldCase(file->source.entryName))) {
        file->skip = true; // no need to read it: that name is in the archive already
    } else {
        file->failure = impl_->Inspect(*file);
    }
    if (!file->skip && file->failure.empty() && file->stamp && impl_->options.reuse)
        file->reuse = impl_->options.reuse->Find(file->source.entryName, file->source.displayName,
                                                 *file->stamp);
    if (file->skip || !file->failure.empty() || file->reuse) {
        Chunk chunk = impl_->MakeChunk(file, 0);
        if (file->reuse)
            chunk.length = 0; // nothing for the workers to read
        impl_->Submit(std::move(chunk), false);
    } else {
        for (std::uint32_t i = 0; i < file->chunkCount; ++i) {
            impl_->Submit(impl_->MakeChunk(file, i), true);
            impl_->Pump(false);
        }
    }
    impl_->Pump(false);
}

WrittenArchive ZipWriter::Finish() {
    if (impl_->finished)
        return impl_->written;
    Impl& w = *impl_;
    w.Pump(true);
    const std::uint64_t centralOffset = w.output->Position();
    w.output->Append(w.central);
    w.output->Append(EndRecords(w.entries, w.central.size(), centralOffset, w.seams.limits));
    w.StopWorkers();
    // On the disk before it replaces the previous archive, while the window stays alive:
    // a fast Save leaves much to write at its end.
    RunBeating([&w] { w.output->Sync(); }, w.keepAlive);
    w.written = w.output->Close();
    w.finished = true;
    return w.written;
}

std::uint64_t ZipWriter::EntryCount() const {
    return impl_->entries;
}

PackedArchive ZipWriter::TakePacked() {
    PackedArchive packed = std::move(impl_->packed);
    packed.archive = impl_->written;
    packed.encryption =
        PackedEncryptionOf(!impl_->options.password.empty(), impl_->options.encryption);
    return packed;
}

} // namespace kortel::zip
