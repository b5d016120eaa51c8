/*
 * Checks the ZIP layer from its small parts up: the password cipher, DOS dates and entry names
 * first, then whole archives written by ZipWriter and read back by ZipReader. The round trips put
 * files on a sandbox drive, pack them through Write and read them with ReadAll, which follows the
 * order of calls the reader needs: Next, DataOffset, TryPassword for an encrypted entry, Extract.
 * The damage tests take the bytes of a good archive, change a few and hand them to the reader from
 * memory. FarSource and a set of hand-built records take the place of an archive too large to
 * keep.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/PkwareCrypto.h"
#include "archive/ZipFormat.h"
#include "archive/ZipReader.h"
#include "archive/ZipSeams.h"
#include "archive/ZipWriter.h"
#include "platform/CodePage.h"
#include "support/Sandbox.h"
#include "zip_test_helpers.h"

namespace kortel::zip {
namespace {

using test::Sandbox;

// Reads every entry of an archive with a password: name -> content.
std::map<std::string, std::string> ReadAll(const std::string& hostPath,
                                           const std::string& password = "") {
    ZipReader reader(OpenFileSource(hostPath, hostPath), hostPath);
    std::map<std::string, std::string> contents;
    ZipEntry entry;
    while (reader.Next(entry)) {
        // The offset is worked out once per entry and serves both the password test and the
        // extraction.
        const std::uint64_t offset = reader.DataOffset(entry);
        std::optional<EntryCipher> cipher;
        // A plain entry leaves the cipher empty, so a password given for a plain archive is not
        // used. A password that fails its test ends the reading with an exception, which fails the
        // calling test.
        if (entry.IsEncrypted()) {
            cipher = reader.TryPassword(entry, offset, password);
            if (!cipher)
                throw Error("wrong password for " + entry.name);
        }
        std::string content;
        // Extract hands the data over in pieces through this callback, so the pieces are appended;
        // an empty entry leaves the string empty.
        reader.Extract(entry, offset, cipher, [&](const unsigned char* data, std::size_t size) {
            content.append(reinterpret_cast<const char*>(data), size);
        });
        // Two entries of one name would fall together here, so callers that compare the map's size
        // notice a name that is missing or stored twice.
        contents[entry.name] = content;
    }
    return contents;
}

// Walks the directory without extracting, for tests that look at the method, flags and sizes of
// the entries. No password is needed for that.
std::vector<ZipEntry> Entries(const std::string& hostPath) {
    ZipReader reader(OpenFileSource(hostPath, hostPath), hostPath);
    std::vector<ZipEntry> entries;
    ZipEntry entry;
    while (reader.Next(entry))
        entries.push_back(entry);
    return entries;
}

// Gives each test its own sandbox drive with helpers to put files there and pack them. The sandbox
// must stay declared before dir, since members are initialized in the order of declaration and dir
// is computed from it.
class ZipContainerTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    std::string dir = sandbox.DriveHost('C');

    std::string Put(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        test::WriteHost(path, bytes);
        return path;
    }

    // Packs with no callbacks, so it suits files that can all be read. Finish has to come before
    // the writer goes out of scope, because an unfinished archive is removed.
    void Write(const std::string& archive, const std::vector<SourceFile>& files,
               WriterOptions options = {}) {
        ZipWriter writer(archive, std::move(options), {});
        for (const auto& file : files)
            writer.Add(file);
        writer.Finish();
    }
};

TEST(PkwareCipherTest, EncryptsAndDecryptsAndTestsThePasswordByTheCheckByte) {
    std::string plain = test::TextBytes(1000, 1);
    std::string data = plain;
    // The cipher's keys move on with every byte, so the header has to go through it before the
    // data, and the reading side must keep the same order. 0xA7 is the check byte the reader will
    // look for.
    unsigned char header[kEncryptionHeaderSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
    PkwareCipher writer("пароль");
    writer.EncryptHeader(header, 0xA7);
    writer.Encrypt(reinterpret_cast<unsigned char*>(data.data()), data.size());
    EXPECT_NE(data, plain);

    unsigned char copy[kEncryptionHeaderSize];
    std::memcpy(copy, header, sizeof copy);
    // Differs from the right password in the case of one letter. A one-byte check lets about one
    // wrong password in 256 through, but with this fixed header the outcome is the same on every
    // run.
    PkwareCipher wrong("Пароль");
    EXPECT_FALSE(wrong.DecryptHeader(copy, 0xA7));

    // The attempt starts from a fresh copy with a new cipher, so nothing the failed attempt did to
    // the buffer or its keys carries over.
    std::memcpy(copy, header, sizeof copy);
    PkwareCipher reader("пароль");
    ASSERT_TRUE(reader.DecryptHeader(copy, 0xA7));
    reader.Decrypt(reinterpret_cast<unsigned char*>(data.data()), data.size());
    EXPECT_EQ(data, plain);
}

TEST(PkwareCipherTest, CheckByteComesFromTheCrcOrFromTheTimeWithADataDescriptor) {
    // Flags 0x0001 mean encrypted without a descriptor: the check byte is the top byte of the CRC,
    // 0xAB123456 >> 24 = 0xAB. Flags 0x0009 add the descriptor bit, and the top byte of the DOS
    // time 0x7C21 is taken instead, 0x7C.
    EXPECT_EQ(CheckByte(0x0001, 0xAB123456u, 0x7C21), 0xAB);
    EXPECT_EQ(CheckByte(0x0009, 0xAB123456u, 0x7C21), 0x7C);
}

TEST(ZipFormatTest, DosDateAndTimeAndTheirLimits) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 31;
    const DosDateTime dos = ToDosDateTime(local);
    // The year counts from 1980 in the bits above the ninth, the month from 1 rather than tm_mon's
    // 0, so 2024-03-15 is 44, 3 and 15. In the time, second 31 is halved to 15, which reads back
    // as 30.
    EXPECT_EQ(dos.date, ((2024 - 1980) << 9) | (3 << 5) | 15);
    EXPECT_EQ(dos.time, (13 << 11) | (45 << 5) | 15);
    const std::tm back = FromDosDateTime(dos);
    EXPECT_EQ(back.tm_year, local.tm_year);
    EXPECT_EQ(back.tm_sec, 30); // two-second steps

    local.tm_year = 1970 - 1900;
    // A year before 1980 cannot be expressed, and the whole date becomes the first one that can,
    // not just the year. At the other end seven bits hold at most 127, which is 2107.
    EXPECT_EQ(ToDosDateTime(local).date, (1 << 5) | 1); // 1980-01-01
    local.tm_year = 2200 - 1900;
    EXPECT_EQ(ToDosDateTime(local).date >> 9, 127);
}

TEST(ZipFormatTest, NamesAreWrittenInCodePage866WithBestEffortForOtherCharacters) {
    EXPECT_EQ(EncodeOemName("Отчёты/a.txt"),
              *platform::FromUtf8("Отчёты/a.txt", platform::CodePage::Dos866));
    // A character that code page 866 lacks becomes one underscore, whatever its length in UTF-8:
    // the two three-byte characters before the slash give two underscores. The slash stays, so the
    // folder structure survives.
    const std::string encoded = EncodeOemName("日本/€.txt");
    EXPECT_EQ(encoded, "__/_.txt");
}

TEST(ZipFormatTest, ReadersPreferTheUnicodeRecordThenTheInfoZipPathThenUtf8ThenCodePage866) {
    const std::string name = "Отчёты/файл.txt";
    const std::string oem = EncodeOemName(name);
    const std::string utf8 = name;
    const std::uint16_t dos = kVersion20;
    // The upper byte of the made-by field is the host system and the lower one the version, which
    // is why the host is shifted by eight.
    const std::uint16_t unix = (kHostUnix << 8) | 30;

    // Our own entries: the "NU" record wins over everything.
    const ExtraInfo ours = ParseExtraField(BuildExtraField(name, oem, 1700000000), oem);
    // The record holds the name in Unicode, and the time given to BuildExtraField travels in the
    // same extra field.
    ASSERT_TRUE(ours.unicodeName);
    EXPECT_EQ(DecodeEntryName(oem, 0, dos, ours), name);
    EXPECT_EQ(ours.modified, 1700000000);

    struct Case {
        const char* what;
        std::string raw;
        std::uint16_t flags;
        std::uint16_t madeBy;
        std::string expected;
    };
    // These cases are decoded with an empty ExtraInfo, so just the flag, the host and the bytes
    // themselves decide. A Unix host means UTF-8 only while the bytes are valid UTF-8; otherwise
    // they fall back to code page 866.
    const std::vector<Case> cases = {
        {"made on DOS, no flag: code page 866", oem, 0, dos, name},
        {"UTF-8 flag (7-Zip)", utf8, kFlagUtf8, unix, name},
        {"Unix host, raw UTF-8, no flag (zip on Linux)", utf8, 0, unix, name},
        {"Unix host, bytes that are not UTF-8", oem, 0, unix, name},
        {"NTFS host, no flag", oem, 0, static_cast<std::uint16_t>(kHostNtfs << 8 | 20), name},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeEntryName(c.raw, c.flags, c.madeBy, ExtraInfo{}), c.expected) << c.what;

    // A record that does not match its layout is ignored; the Info-ZIP path must match the
    // CRC of the header name.
    std::string broken = BuildExtraField(name, oem, std::nullopt);
    // The name has 15 characters, and 15 ^ 0x7F = 112, far more than the record has room for. The
    // record's own size is left alone, so the parser can still step over it to the Info-ZIP path.
    broken[8] ^= 0x7F; // the character count no longer fits the size
    const ExtraInfo ignored = ParseExtraField(broken, oem);
    EXPECT_FALSE(ignored.unicodeName);
    ASSERT_TRUE(ignored.infoZipPath);
    EXPECT_EQ(DecodeEntryName(oem, 0, dos, ignored), name);
    // The same bytes parsed beside another header name: the stored CRC belongs to oem, so the path
    // counts as out of date and is dropped.
    EXPECT_FALSE(ParseExtraField(broken, "other").infoZipPath);
}

TEST_F(ZipContainerTest, RoundTripPlainAndEncryptedWithPiecesOfALargeFile) {
    // Each file with the method it must be written with: a whole file (one piece) that
    // Deflate makes no smaller is stored as it is; a file of several pieces is always one
    // Deflate stream.
    struct File {
        std::string entryName;
        std::string bytes;
        std::uint16_t method;
    };
    // With pieces of 65536 bytes the 200000 bytes of noise make four pieces and must be Deflate
    // although they do not shrink, while the 30000 bytes of noise are one piece and must be
    // stored.
    const std::vector<File> table = {
        {"a/small.txt", "hello\n", kMethodStored},
        {"empty", "", kMethodStored},
        {"Отчёты/текст.txt", test::TextBytes(300000, 2), kMethodDeflated},
        {"noise.bin", test::NoiseBytes(200000, 3), kMethodDeflated},
        {"mixed.bin",
         test::NoiseBytes(140000, 6) + test::TextBytes(140000, 7) + test::NoiseBytes(70000, 8),
         kMethodDeflated},
        {"one piece/текст.txt", test::TextBytes(30000, 4), kMethodDeflated},
        {"one piece/noise.bin", test::NoiseBytes(30000, 5), kMethodStored},
    };
    std::vector<SourceFile> files;
    // On disk the files have plain names, file0 and so on; the folders and Cyrillic letters exist
    // just in the entry names given to the writer.
    for (std::size_t i = 0; i < table.size(); ++i)
        files.push_back({Put("file" + std::to_string(i), table[i].bytes), table[i].entryName,
                         table[i].entryName});
    for (const std::string password : {"", "секрет"}) {
        WriterOptions options;
        options.password = password;
        options.chunkSize = 64 * 1024; // the large files go in several pieces
        options.threads = 3;
        const std::string archive = dir + "/out.zip";
        Write(archive, files, options);
        const auto contents = ReadAll(archive, password);
        // Checked before the lookups below, since at() throws on a name that is not there.
        ASSERT_EQ(contents.size(), table.size());
        for (const File& file : table)
            EXPECT_EQ(contents.at(file.entryName), file.bytes) << file.entryName;

        for (const auto& entry : Entries(archive)) {
            const auto file = std::find_if(table.begin(), table.end(), [&](const File& f) {
                return f.entryName == entry.name;
            });
            ASSERT_NE(file, table.end()) << entry.name;
            EXPECT_EQ(entry.versionMadeBy, kHostUnix << 8 | 20);
            EXPECT_TRUE(entry.UnixMode()) << entry.name;
            EXPECT_EQ(entry.method, file->method) << entry.name;
            // Only noise kept at nearly its own size passes: 140000 + 70000 + 70000 + 100 = 280100
            // bytes at most, against 350000 of input.
            if (entry.name == "mixed.bin") { // the text shrinks, the noise grows by a few headers
                EXPECT_LT(entry.compressedSize, 140000u + 140000u / 2 + 70000u + 100u);
            }
            // Names go out in code page 866, so the UTF-8 flag must stay clear even for the
            // Cyrillic ones.
            EXPECT_EQ(entry.flags & kFlagUtf8, 0);
            EXPECT_EQ(entry.IsEncrypted(), !password.empty());
            // Only an encrypted entry written before its CRC was known needs a descriptor.
            const bool pieces = entry.size > options.chunkSize;
            EXPECT_EQ((entry.flags & kFlagDataDescriptor) != 0, !password.empty() && pieces)
                << entry.name;
        }
    }
}

TEST_F(ZipContainerTest, SameNameInAnotherCaseIsStoredOnceAndNoFolderOrSelfIsStored) {
    const std::string a = Put("a", "first");
    const std::string b = Put("b", "second");
    std::vector<std::pair<std::string, bool>> done;
    ZipWriter::Callbacks callbacks;
    // Called for files that are left out as well, with added false, so the list below accounts for
    // all four calls of Add.
    callbacks.onFileDone = [&](const SourceFile& file, bool added) {
        done.emplace_back(file.displayName, added);
    };
    ZipWriter writer(dir + "/out.zip", {}, callbacks);
    // A source file is given as host path, entry name and display name. The callbacks report the
    // display name, which is why the two spellings of one entry name can be told apart as a and b.
    writer.Add({a, "Папка/Файл.txt", "a"});
    writer.Add({b, "папка/файл.TXT", "b"});
    writer.Add({dir, "folder", "folder"});             // not a file
    writer.Add({dir + "/out.zip", "out.zip", "self"}); // the archive being written
    writer.Finish();
    EXPECT_EQ(writer.EntryCount(), 1u);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"a", true}, {"b", false}, {"folder", false}, {"self", false}};
    // Compared after Finish, when the writer is done with every file. The reports have to come in
    // the order of the Add calls.
    EXPECT_EQ(done, expected);
    // The entry keeps the spelling and the content of the file that was added first.
    EXPECT_EQ(ReadAll(dir + "/out.zip").at("Папка/Файл.txt"), "first");
}

TEST_F(ZipContainerTest, ReadFailureAsksAndFollowsTheAnswer) {
    const std::string good = Put("good", "good");
    const std::string missing = dir + "/missing";
    // The archive's path is the same on every pass, and the missing file must be absent at the
    // start of each.
    for (const auto answer :
         {FileErrorChoice::Ignore, FileErrorChoice::Retry, FileErrorChoice::Abort}) {
        int asked = 0;
        ZipWriter::Callbacks callbacks;
        callbacks.onReadError = [&](const SourceFile& file, const std::string& reason) {
            EXPECT_EQ(file.displayName, "missing");
            EXPECT_NE(reason.find("missing"), std::string::npos);
            ++asked;
            // The file is created inside the callback, before the answer is returned, so the
            // second attempt finds it and no further question is needed.
            if (answer == FileErrorChoice::Retry && asked == 1) {
                test::WriteHost(missing, "now here"); // the file appears for the retry
                return FileErrorChoice::Retry;
            }
            return answer;
        };
        const std::string archive = dir + "/out.zip";
        // The writer lives inside the try block, so it is already destroyed when the handler runs
        // and the handler sees what is left on disk after its cleanup. Finish is inside too, as
        // the failure may surface there rather than in Add.
        try {
            ZipWriter writer(archive, {}, callbacks);
            writer.Add({good, "good", "good"});
            writer.Add({missing, "missing", "missing"});
            // The same source under a second name, added after the failing one: it shows that
            // packing goes on after Ignore and Retry.
            writer.Add({good, "again", "good"});
            writer.Finish();
            // Reached when nothing was thrown, which must not happen for Abort; the handler checks
            // the reverse.
            EXPECT_NE(answer, FileErrorChoice::Abort);
        } catch (const Error&) {
            EXPECT_EQ(answer, FileErrorChoice::Abort);
            EXPECT_FALSE(test::HostExists(archive)) << "an unfinished archive is removed";
            // There is no archive to read after Abort, and no missing file to delete, since that
            // answer never creates it.
            continue;
        }
        const auto contents = ReadAll(archive);
        EXPECT_EQ(contents.count("missing"), answer == FileErrorChoice::Retry ? 1u : 0u);
        EXPECT_EQ(contents.at("again"), "good");
        if (answer == FileErrorChoice::Retry) {
            EXPECT_EQ(contents.at("missing"), "now here");
        }
        // Retry created the file; without this the Abort pass that follows would find it and never
        // be asked.
        unlink(missing.c_str());
    }
}

TEST_F(ZipContainerTest, ANameLeftOutAfterAReadFailureGoesToTheNextFileOfThatName) {
    // The large file first keeps the writer busy, so that the later files are all listed
    // before the missing one's failure is asked about. Of the files of one name the first
    // that can be read is stored, whatever the timing.
    const std::string large = Put("large", test::NoiseBytes(4u << 20, 3));
    const std::string present = Put("present", "present");
    const std::string other = Put("other", "other");
    const std::string missing = dir + "/missing";
    std::vector<std::string> asked;
    ZipWriter::Callbacks callbacks;
    callbacks.onReadError = [&](const SourceFile& file, const std::string&) {
        asked.push_back(file.displayName);
        return FileErrorChoice::Ignore;
    };
    WriterOptions options;
    // One worker thread and 64 pieces of 64 KiB for the 4 MiB file give the later Add calls time
    // to be listed.
    options.threads = 1;
    options.chunkSize = 64 * 1024;
    const std::string archive = dir + "/out.zip";
    ZipWriter writer(archive, options, callbacks);
    writer.Add({large, "large", "large"});
    writer.Add({missing, "Имя.txt", "missing"});
    writer.Add({missing, "Имя.txt", "missing again"});
    // This spelling and the next differ from the missing one in case alone, so all four compete
    // for one name.
    writer.Add({present, "имя.TXT", "present"});
    writer.Add({other, "ИМЯ.txt", "other"});
    writer.Finish();
    // Both unreadable files are asked about in turn: the first failure frees the name for the
    // second, whose failure frees it for the third.
    EXPECT_EQ(asked, (std::vector<std::string>{"missing", "missing again"}));
    const auto contents = ReadAll(archive);
    // The large file and one file for the contested name. The entry carries the spelling of the
    // file really stored, not that of the first one added.
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents.at("имя.TXT"), "present");
}

TEST_F(ZipContainerTest, ReaderRefusesDamageWithClearErrors) {
    const std::string a = Put("a", test::TextBytes(5000, 4));
    const std::string archive = dir + "/out.zip";
    Write(archive, {{a, "a.txt", "a"}});
    const std::string good = test::ReadHost(archive);

    // Flip a byte in the compressed data: a CRC or data error on extraction.
    std::string damaged = good;
    // The flip changes no length, so the directory is still found and Next succeeds; the damage
    // shows up in Extract.
    damaged[kLocalHeaderSize + 60] ^= 0x55;
    auto source = MemorySource(damaged);
    ZipReader reader(std::move(source), "x.zip");
    ZipEntry entry;
    ASSERT_TRUE(reader.Next(entry));
    EXPECT_THROW(reader.Extract(entry, reader.DataOffset(entry), std::nullopt,
                                [](const unsigned char*, std::size_t) {}),
                 ZipDataError);

    // Not an archive at all, and a cut-off archive.
    EXPECT_THROW(ZipReader(MemorySource("just some text, no archive here"), "t"), ZipDataError);
    // The end record sits at the very end of an archive, so the first half has none and the
    // constructor already refuses it.
    const std::string cut = good.substr(0, good.size() / 2);
    EXPECT_THROW(ZipReader(MemorySource(cut), "cut"), ZipDataError);
}

// An archive whose directory gives an entry a size other than its data inflate to: one
// byte less is refused as more data than the size, one byte more as a size that does not
// add up, by the one-call decoder of small entries and by the stream of large ones alike.
TEST_F(ZipContainerTest, AnEntryWhoseDataDoNotInflateToItsSizeIsRefused) {
    struct Case {
        std::size_t size;
        std::int64_t change;
        const char* reason;
    };
    // The larger size, 1348576 bytes, is there for the streaming decoder and the 5000 bytes for
    // the one-call decoder.
    const std::size_t small = 5000, large = (1u << 20) + 300000;
    for (const Case c : {Case{small, -1, "данных больше, чем указано в размере"},
                         Case{small, +1, "размер не сходится"},
                         Case{large, -1, "данных больше, чем указано в размере"},
                         Case{large, +1, "размер не сходится"}}) {
        SCOPED_TRACE(std::to_string(c.size) + (c.change < 0 ? " less" : " more"));
        const std::string archive = dir + "/sizes.zip";
        Write(archive, {{Put("text", test::TextBytes(c.size, 9)), "a.txt", "a"}});
        std::string bytes = test::ReadHost(archive);
        // Writes the changed size as four bytes, lowest first: 5000 - 1 = 4999 = 0x1387 goes in as
        // 87 13 00 00.
        const auto setSize = [&](std::size_t at) {
            const auto size = static_cast<std::uint32_t>(c.size + c.change);
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<char>(size >> (8 * i));
        };
        setSize(22); // the local header's size
        // Both copies of the size are changed alike, so the headers agree with each other and just
        // the data contradict them. The search runs from the end because the directory follows the
        // data; the length 4 is given for the signature's bytes.
        const std::size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
        ASSERT_NE(central, std::string::npos);
        setSize(central + 24); // the central record's
        ZipReader reader(MemorySource(bytes), "sizes.zip");
        ZipEntry entry;
        ASSERT_TRUE(reader.Next(entry));
        // A stored entry would never reach the decoders under test.
        ASSERT_EQ(entry.method, kMethodDeflated);
        try {
            reader.Extract(entry, reader.DataOffset(entry), std::nullopt,
                           [](const unsigned char*, std::size_t) {});
            ADD_FAILURE() << "taken";
        } catch (const ZipDataError& error) {
            // Both directions throw the same type, so the text of the message is what tells too
            // much data from too little.
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

// An archive that starts 5 GiB into its file: the bytes before are zeros, and nothing
// holds them in memory or on disk.
class FarSource final : public ByteSource {
public:
    FarSource(std::uint64_t start, std::string tail) : start_(start), tail_(std::move(tail)) {}
    std::uint64_t Size() const override { return start_ + tail_.size(); }
    // Returns fewer bytes than asked when the range runs past the end, and 0 from the end on.
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
        auto* out = static_cast<unsigned char*>(data);
        std::size_t done = 0;
        for (; done < size && offset + done < Size(); ++done) {
            const std::uint64_t at = offset + done;
            // With start_ at 5368709120, a read of 4 bytes at 5368709118 gives two zeros and then
            // the first two bytes of tail_.
            out[done] = at < start_ ? 0 : static_cast<unsigned char>(tail_[at - start_]);
        }
        return done;
    }

private:
    std::uint64_t start_;
    std::string tail_;
};

// Eight bytes as two halves, the low one first, to match the little-endian order of the format.
void PutU64(std::string& out, std::uint64_t v) {
    PutU32(out, static_cast<std::uint32_t>(v));
    PutU32(out, static_cast<std::uint32_t>(v >> 32));
}

TEST(ZipReaderTest, OffsetsPast4GiBComeFromTheZip64Records) {
    // 5368709120 is above the 4294967295 that a 32-bit offset can hold, so the reader can find the
    // entry through the ZIP64 values alone.
    const std::uint64_t base = 5ull << 30;
    const std::string name = "far.txt", data = "hello";
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    // A stored entry whose header fields all say "see the ZIP64 record".
    const auto header = [&](bool central) {
        std::string h;
        PutU32(h, central ? kCentralHeaderSignature : kLocalHeaderSignature);
        if (central)
            PutU16(h, 45);
        // Version needed 4.5, no flags, method 0 for stored, time 0, and the date 0x21 = (1 << 5)
        // | 1, which is 1980-01-01.
        for (std::uint16_t v : {45, 0, 0, 0, 0x21})
            PutU16(h, v);
        for (std::uint32_t v : {crc, kZip64Marker32, kZip64Marker32})
            PutU32(h, v);
        PutU16(h, static_cast<std::uint16_t>(name.size()));
        // The length of the extra field with its own four-byte head: 4 + 3 * 8 = 28 with the
        // offset in the central header, 4 + 2 * 8 = 20 in the local one.
        PutU16(h, central ? 28 : 20);
        if (central) {
            // These words and the one after them are ten zero bytes: comment length, first disk,
            // internal attributes and the four-byte external attributes.
            for (int i = 0; i < 4; ++i)
                PutU16(h, 0);
            PutU16(h, 0);
            PutU32(h, kZip64Marker32);
        }
        h += name;
        // The record's values must keep the order size, compressed size, offset. The sizes are
        // equal because the data are stored.
        PutU16(h, kExtraZip64);
        PutU16(h, central ? 24 : 16);
        PutU64(h, data.size());
        PutU64(h, data.size());
        if (central)
            PutU64(h, base);
        return h;
    };
    std::string tail = header(false) + data;
    // Offsets in the records count from the start of the whole source, so base is added. The local
    // header takes 30 + 7 + 20 = 57 bytes and the data 5, which puts the directory at base + 62.
    const std::uint64_t directoryOffset = base + tail.size();
    const std::string directory = header(true);
    tail += directory;
    const std::uint64_t zip64End = base + tail.size();
    PutU32(tail, kZip64EndSignature);
    // The record's size leaves out its first 12 bytes, the signature and this field: 2 + 2 + 4 + 4
    // + 4 * 8 = 44.
    PutU64(tail, 44);
    PutU16(tail, 45);
    PutU16(tail, 45);
    PutU32(tail, 0);
    PutU32(tail, 0);
    // Entries on this disk, entries in all, then the size and offset of the directory.
    for (std::uint64_t v :
         {std::uint64_t{1}, std::uint64_t{1}, std::uint64_t{directory.size()}, directoryOffset})
        PutU64(tail, v);
    // The locator stands directly before the classic end record and gives the way to the ZIP64
    // one: its disk, its offset and the number of disks.
    PutU32(tail, kZip64LocatorSignature);
    PutU32(tail, 0);
    PutU64(tail, zip64End);
    PutU32(tail, 1);
    PutU32(tail, kEndOfCentralSignature);
    // The counts, size and offset of the classic record are all ones, so none of them can be used
    // as a value.
    for (std::uint16_t v : {0, 0, 0xFFFF, 0xFFFF})
        PutU16(tail, v);
    PutU32(tail, kZip64Marker32);
    PutU32(tail, kZip64Marker32);
    PutU16(tail, 0);

    ZipReader reader(std::make_unique<FarSource>(base, tail), "far.zip");
    EXPECT_EQ(reader.EntryCount(), 1u);
    ZipEntry entry;
    ASSERT_TRUE(reader.Next(entry));
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.localHeaderOffset, base);
    EXPECT_EQ(entry.size, data.size());
    std::string content;
    reader.Extract(entry, reader.DataOffset(entry), std::nullopt,
                   [&](const unsigned char* bytes, std::size_t size) {
                       content.append(reinterpret_cast<const char*>(bytes), size);
                   });
    EXPECT_EQ(content, data);
    EXPECT_FALSE(reader.Next(entry));
}

TEST_F(ZipContainerTest, EntriesThatInflateBeyondOneOutputBufferAreRead) {
    // Zeros just past 256 KiB: the last compressed bytes are taken in while the output
    // buffer fills, and the rest of the output comes from zlib without more input. Ours
    // and Python's (level 9) alike.
    std::vector<SourceFile> files;
    std::map<std::string, std::size_t> sizes;
    // Forty sizes from 262144 to 262339, so that the end of the compressed data meets the end of
    // the buffer in different ways.
    for (std::size_t size = 262144; size < 262144 + 200; size += 5) {
        const std::string name = "z" + std::to_string(size);
        files.push_back({Put(name, std::string(size, '\0')), name, name});
        sizes[name] = size;
    }
    Write(dir + "/ours.zip", files);
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:\n"
        "    for size in range(262144, 262144 + 200, 5):\n"
        "        z.writestr('z%d' % size, bytes(size))\n";
    test::WriteHost(dir + "/py.py", script);
    const auto result = test::RunCommand("/usr/bin/python3 " + dir + "/py.py " + dir + "/py.zip");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char* archive : {"/ours.zip", "/py.zip"}) {
        const auto contents = ReadAll(dir + archive);
        ASSERT_EQ(contents.size(), sizes.size()) << archive;
        for (const auto& [name, content] : contents)
            EXPECT_EQ(content, std::string(sizes[name], '\0')) << archive << " " << name;
    }

    // Compressed data cut short, with sizes that agree with the cut: still refused.
    const std::string big = Put("big", test::TextBytes(600000, 3));
    Write(dir + "/cut.zip", {{big, "big", "big"}});
    std::string bytes = test::ReadHost(dir + "/cut.zip");
    // Read once from the intact bytes to learn the true compressed size, which is halved below.
    ZipEntry entry;
    {
        ZipReader reader(MemorySource(bytes), "cut");
        ASSERT_TRUE(reader.Next(entry));
    }
    // The directory ends where the end record begins, so its start is the file size less the end
    // record and the directory size held at offset 12 of that record. This needs an archive with
    // no comment and no ZIP64 records.
    const std::size_t central = bytes.size() - kEndOfCentralSize -
                                GetU32(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                       bytes.size() - kEndOfCentralSize + 12);
    // Offset 20 of the central record is the compressed size. Halving it leaves the directory
    // readable, so Next succeeds and Extract runs out of data midway.
    StoreU32(reinterpret_cast<unsigned char*>(bytes.data()) + central + 20,
             entry.compressedSize / 2);
    ZipReader reader(MemorySource(bytes), "cut");
    ASSERT_TRUE(reader.Next(entry));
    EXPECT_THROW(reader.Extract(entry, reader.DataOffset(entry), std::nullopt,
                                [](const unsigned char*, std::size_t) {}),
                 ZipDataError);
}

TEST_F(ZipContainerTest, OutputDoesNotDependOnTheNumberOfThreads) {
    const std::string big = Put("big", test::TextBytes(3 * 1024 * 1024 + 17, 5));
    const std::string small = Put("small", "x");
    std::string previous;
    for (unsigned threads : {1u, 2u, 5u}) {
        // Set up anew for every pass, before the writer exists, so each archive draws the same
        // random bytes from the beginning.
        ScopedZipSeams seams(FixedZipSeams(7));
        WriterOptions options;
        options.threads = threads;
        // Encryption brings the random headers into the output, so a draw that depended on thread
        // timing would show.
        options.password = "pw";
        // The small file after the big one can be ready first, yet has to wait for its place in
        // the archive.
        Write(dir + "/t.zip", {{small, "s", "s"}, {big, "b", "b"}, {small, "t", "t"}}, options);
        const std::string bytes = test::ReadHost(dir + "/t.zip");
        // The first pass has nothing to compare with; each later one is held against the pass
        // before it.
        if (!previous.empty()) {
            EXPECT_EQ(bytes, previous) << threads << " threads";
        }
        previous = bytes;
    }
}

} // namespace
} // namespace kortel::zip
