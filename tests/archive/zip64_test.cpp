// ZIP64 exactly where an archive needs it. The limits are lowered through the seams, so
// that small files reach them: just below each limit the archive is the same, byte for
// byte, as with the format's own limits; just above, the value goes to a ZIP64 record and
// our reader, Python's zipfile and unzip still read every file. Either way the digest the
// writer gives is that of the archive it wrote. The real limits, with
// archives of 4 GiB and 65,536 entries, are in zip64_interop_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/ZipReader.h"
#include "archive/ZipSeams.h"
#include "platform/BlockDigest.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

using test::RunCommand;
using test::ShellQuote;

// What an archive written with the real limits holds, from which each case sets a limit.
struct Facts {
    std::uint64_t largestSize = 0; // the largest size or compressed size of an entry
    std::uint64_t noiseSize = 0;   // the file that does not compress: its size
    std::uint64_t noiseCompressed = 0;
    std::uint64_t lastHeaderOffset = 0;
    std::uint64_t centralOffset = 0;
    std::uint64_t entries = 0;
};

// The central records that carry a ZIP64 record, by entry name, and whether a ZIP64 end
// record is there: as Python's zipfile finds them.
constexpr char kInspect[] = R"(import sys, zipfile, struct
data = open(sys.argv[1], 'rb').read()
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
names = [i.filename for i in z.infolist() if b'\x01\x00' in i.extra[:2]]
print(' '.join(names) + ('|end64' if data.rfind(b'PK\x06\x06') >= 0 else '|'))
)";

class Zip64LimitsTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ScriptedUserInterface ui;
    std::string root = "C:\\src\\";
    std::vector<std::string> files;

    void SetUp() override {
        sandbox.WriteFile(root + "a.txt", test::TextBytes(3000, 1));
        sandbox.WriteFile(root + "noise.bin", test::NoiseBytes(1100000, 2)); // two pieces
        sandbox.WriteFile(root + "b.txt", "b");
        for (const char* name : {"a.txt", "noise.bin", "b.txt"})
            files.push_back(root + name);
        test::WriteHost(sandbox.Root() + "/inspect.py", kInspect);
    }

    std::string Pack(const std::string& password, const zip::ZipLimits& limits) {
        zip::ZipSeams seams = zip::FixedZipSeams(7);
        seams.limits = limits;
        zip::ScopedZipSeams scoped(seams);
        const zip::WrittenArchive written = PackArchive("C:\\out.zip", password, files, root, ui);
        // The size and digest the writer took as it wrote, headers filled in afterwards and
        // entries written again included, are those of the file.
        const std::string host = sandbox.Host("C:\\out.zip");
        const std::string bytes = test::ReadHost(host);
        EXPECT_EQ(written.size, bytes.size());
        EXPECT_EQ(platform::DigestOfFile(host), written.digest);
        return bytes;
    }

    Facts Read(const std::string& bytes) {
        zip::ZipReader reader(zip::MemorySource(bytes), "out.zip");
        Facts facts;
        facts.entries = reader.EntryCount();
        facts.centralOffset = reader.DirectoryOffset();
        zip::ZipEntry entry;
        while (reader.Next(entry)) {
            facts.largestSize = std::max({facts.largestSize, entry.size, entry.compressedSize});
            facts.lastHeaderOffset = entry.localHeaderOffset;
            if (entry.name == "noise.bin") {
                facts.noiseSize = entry.size;
                facts.noiseCompressed = entry.compressedSize;
            }
        }
        return facts;
    }
};

TEST_F(Zip64LimitsTest, JustBelowEachLimitTheArchiveIsUnchangedJustAboveItGetsZip64) {
    const struct Case {
        const char* what;
        std::function<void(zip::ZipLimits&, const Facts&)> lower;
        const char* zip64; // entries whose central record has a ZIP64 record, and the end
    } cases[] = {
        {"entry size just below", [](auto& l, auto& f) { l.maxEntrySize = f.largestSize; }, "|"},
        {"entry size just above", [](auto& l, auto& f) { l.maxEntrySize = f.noiseSize - 1; },
         "noise.bin|"},
        // The file's size fits, its compressed size does not: the local header, written
        // without a ZIP64 record, is written again with one.
        {"compressed size just above, size below",
         [](auto& l, auto& f) { l.maxEntrySize = f.noiseCompressed - 1; }, "noise.bin|"},
        {"directory offset just below", [](auto& l, auto& f) { l.maxOffset = f.centralOffset; },
         "|"},
        {"directory offset just above", [](auto& l, auto& f) { l.maxOffset = f.centralOffset - 1; },
         "|end64"},
        {"entry offset just below", [](auto& l, auto& f) { l.maxOffset = f.lastHeaderOffset; },
         "|end64"},
        {"entry offset just above", [](auto& l, auto& f) { l.maxOffset = f.lastHeaderOffset - 1; },
         "b.txt|end64"},
        {"entry count just below", [](auto& l, auto& f) { l.maxEntries = f.entries; }, "|"},
        {"entry count just above", [](auto& l, auto& f) { l.maxEntries = f.entries - 1; },
         "|end64"},
    };
    int unpacked = 0;
    for (const std::string password : {"", "Secret 1"}) {
        const std::string classic = Pack(password, {});
        const Facts facts = Read(classic);
        ASSERT_GT(facts.noiseCompressed, facts.noiseSize);
        ASSERT_EQ(facts.largestSize, facts.noiseCompressed);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (password.empty() ? "" : ", encrypted"));
            zip::ZipLimits limits;
            c.lower(limits, facts);
            const std::string bytes = Pack(password, limits);
            EXPECT_EQ(bytes == classic, std::string(c.zip64) == "|");

            const std::string host = sandbox.Host("C:\\out.zip");
            const std::string unzipPassword = password.empty() ? "" : " -P " + ShellQuote(password);
            const auto unzip = RunCommand("unzip -tq" + unzipPassword + " " + ShellQuote(host));
            EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
            if (password.empty()) {
                const auto python =
                    RunCommand("/usr/bin/python3 " + ShellQuote(sandbox.Root() + "/inspect.py") +
                               " " + ShellQuote(host));
                EXPECT_EQ(python.output, std::string(c.zip64) + "\n");
            }
            const std::string out = "E:\\out" + std::to_string(++unpacked) + "\\";
            UnpackArchive("C:\\out.zip", password, out, ui);
            for (const std::string& file : files)
                EXPECT_EQ(sandbox.ReadFile(out + file.substr(root.size())), sandbox.ReadFile(file))
                    << file;
        }
    }
    EXPECT_TRUE(ui.messages.empty());
}

} // namespace
} // namespace kortel
