/*
 * Checks what ScanArchive reports for a sound archive and which damaged ones it refuses. The sound
 * archive comes from PackArchive; the damaged ones are either built by a Python script or are
 * packed archives with four bytes overwritten on the host. The tests write bytes through host
 * paths but scan by logical path, and the sandbox ties the two together. A refusal has to arrive
 * as zip::ZipDataError with the text for that particular damage, so an archive refused for some
 * other cause still fails the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/ArchivePacking.h"
#include "archive/ArchiveScan.h"
#include "archive/ZipReader.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

// A hostile archive made with Python: one Deflate stream of a megabyte of zeros, and a
// directory whose 20 entries all point at it (or, with `intoDirectory`, one entry whose
// data would run into the directory).
std::string ArchiveSharingOneStream(const test::Sandbox& sandbox, bool intoDirectory) {
    const std::string path = sandbox.Host("C:\\bomb.zip");
    // Only the directory is rebuilt: the one real record is copied under new names with its local
    // header offset unchanged, so each copy leads to the same stream. With "1" the compressed size
    // in bytes 20 to 23 of the record grows by 20, so the data appears to end 20 bytes inside the
    // directory.
    const std::string script = R"(
import io, struct, sys, zipfile
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', b'\0' * 1000000)
data = buf.getvalue()
end = data.rfind(b'PK\x05\x06')
size, offset = struct.unpack('<II', data[end + 12:end + 20])
record = data[offset:offset + size]
n = struct.unpack('<H', record[28:30])[0]
count = 1 if sys.argv[2] == '1' else 20
records = []
for i in range(count):
    name = ('f%02d.txt' % i).encode()
    r = record[:28] + struct.pack('<H', len(name)) + record[30:46] + name + record[46 + n:]
    if sys.argv[2] == '1':
        r = r[:20] + struct.pack('<I', struct.unpack('<I', r[20:24])[0] + 20) + r[24:]
    records.append(r)
directory = b''.join(records)
out = data[:offset] + directory + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count,
                                             len(directory), offset, 0)
open(sys.argv[1], 'wb').write(out)
)";
    test::WriteHost(sandbox.Host("C:\\bomb.py"), script);
    const auto made =
        test::RunCommand("python3 " + test::ShellQuote(sandbox.Host("C:\\bomb.py")) + " " +
                         test::ShellQuote(path) + " " + (intoDirectory ? "1" : "20"));
    EXPECT_EQ(made.exitCode, 0) << made.output;
    // The script was given the host path; the caller gets the logical one, which is what
    // ScanArchive takes.
    return "C:\\bomb.zip";
}

TEST(ArchiveScan, ListsTheEntriesOfAnArchiveLaidOutWhole) {
    test::Sandbox sandbox;
    sandbox.WriteFile("C:\\src\\a.txt", "a");
    sandbox.WriteFile("C:\\src\\Папка\\b.txt", std::string(300000, 'b'));
    test::ScriptedUserInterface ui;
    PackArchive("C:\\plain.zip", "пароль", {"C:\\src\\a.txt", "C:\\src\\Папка\\b.txt"}, "C:\\src\\",
                ui);
    // The scan is given no password: names, sizes and the encrypted flag are expected without one.
    const std::vector<ScannedEntry> entries = ScanArchive("C:\\plain.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[1].name, "Папка/b.txt");
    EXPECT_EQ(entries[1].size, 300000u);
    EXPECT_TRUE(entries[1].encrypted);
    EXPECT_FALSE(entries[1].directory);
    EXPECT_THROW(ScanArchive("C:\\missing.zip"), Error);
}

TEST(ArchiveScan, EntriesThatShareTheirDataOrRunIntoTheDirectoryAreRefused) {
    test::Sandbox sandbox;
    for (const bool intoDirectory : {false, true}) {
        SCOPED_TRACE(intoDirectory);
        // Both rounds write the same bomb.zip, so the second archive replaces the first.
        const std::string archive = ArchiveSharingOneStream(sandbox, intoDirectory);
        try {
            ScanArchive(archive);
            ADD_FAILURE() << "not refused";
        } catch (const zip::ZipDataError& error) {
            EXPECT_NE(std::string(error.what())
                          .find(intoDirectory ? "центральный каталог" : "лежат в одном месте"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(ArchiveScan, AnEntryWhoseLocalHeaderIsNotWhereTheDirectorySaysIsRefused) {
    // The headers of small entries are read a window at a time: one that is not there, or
    // that the archive ends inside, is refused all the same.
    test::Sandbox sandbox;
    sandbox.WriteFile("C:\\src\\a.txt", "a");
    sandbox.WriteFile("C:\\src\\b.txt", "b");
    test::ScriptedUserInterface ui;
    PackArchive("C:\\plain.zip", "", {"C:\\src\\a.txt", "C:\\src\\b.txt"}, "C:\\src\\", ui);
    const std::string host = sandbox.Host("C:\\plain.zip");
    const std::string whole = test::ReadHost(host);
    // The directory record of the second entry, and its local header's offset in it.
    const std::size_t record = whole.rfind(std::string("PK\1\2", 4));
    ASSERT_NE(record, std::string::npos);
    // Offset 1 lies inside the first local header, so no signature starts there. Ten bytes before
    // the end is inside the closing record, too near the end for a local header, which takes at
    // least 30 bytes.
    for (const std::uint32_t offset :
         {std::uint32_t{1}, static_cast<std::uint32_t>(whole.size() - 10)}) {
        SCOPED_TRACE(offset);
        std::string bytes = whole;
        // The offset is stored in bytes 42 to 45 of a directory record, lowest byte first: offset
        // 1 becomes 01 00 00 00.
        for (int i = 0; i < 4; ++i)
            bytes[record + 42 + i] = static_cast<char>(offset >> (8 * i));
        test::WriteHost(host, bytes);
        try {
            ScanArchive("C:\\plain.zip");
            ADD_FAILURE() << "not refused";
        } catch (const zip::ZipDataError& error) {
            EXPECT_NE(std::string(error.what()).find("нет локального заголовка"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace kortel
