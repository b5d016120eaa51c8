// Byte-exact archives: with the random source and the time zone fixed, packing the same
// files gives the same bytes as the archives kept in tests/fixtures/zip/. Any change to
// the container's bytes shows up here. Run with KORTEL_UPDATE_GOLDEN=1 to write the
// fixtures anew after a deliberate change (and check them with the interoperability
// tests). The compressed bytes of whole files are those of libdeflate 1.14, those of a file
// in pieces those of zlib 1.2.13.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/ZipSeams.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestPaths.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

// Text that compresses to little, so that a file of several pieces keeps the fixture small.
std::string RepetitiveText(size_t size) {
    const std::string block = test::TextBytes(1000, 7);
    std::string out;
    for (int i = 0; out.size() < size; ++i)
        out += block + std::to_string(i) + "\r\n";
    out.resize(size);
    return out;
}

class ZipGoldenTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ScriptedUserInterface ui;
    std::string root = "C:\\golden\\";
    std::vector<std::string> files;

    void SetUp() override {
        const std::vector<std::pair<std::string, std::string>> contents = {
            {"readme.txt", "Archives of the program, byte for byte.\r\n"},
            {"Отчёты\\план на год.txt", "План: сохранить всё.\r\n"},
            {"ro.txt", "read-only"},
            {"private.txt", "only mine"},
            {".hidden", "hidden"},
            {"empty", ""},
            {"big.txt", RepetitiveText(1500000)}, // two pieces
        };
        std::int64_t time = 1700000000;
        for (const auto& [name, bytes] : contents) {
            const std::string host = sandbox.WriteFile(root + name, bytes);
            test::SetModified(host, time);
            time += 3601;
            files.push_back(root + name);
        }
        // Each file's mode is stored, so none is left to the umask.
        for (const auto& file : files)
            chmod(sandbox.Host(file).c_str(), 0644);
        chmod(sandbox.Host(root + "ro.txt").c_str(), 0444);
        chmod(sandbox.Host(root + "private.txt").c_str(), 0600);
    }

    void Check(const std::string& password, const std::string& fixture) {
        std::string bytes;
        {
            zip::ScopedZipSeams seams(zip::FixedZipSeams(42));
            PackArchive("C:\\golden.zip", password, files, root, ui);
            bytes = test::ReadHost(sandbox.Host("C:\\golden.zip"));
        }
        const std::string path = std::string(test::kFixturesDir) + "/zip/" + fixture;
        if (const char* update = std::getenv("KORTEL_UPDATE_GOLDEN"); update && *update == '1')
            test::WriteHost(path, bytes);
        const std::string golden = test::ReadHost(path);
        ASSERT_FALSE(golden.empty()) << path;
        EXPECT_EQ(bytes.size(), golden.size());
        EXPECT_TRUE(bytes == golden) << "the archive differs from " << path;

        // And the fixture reads back to the files.
        test::WriteHost(sandbox.Host("C:\\fixture.zip"), golden);
        UnpackArchive("C:\\fixture.zip", password, "E:\\", ui);
        for (const auto& file : files) {
            const std::string restored = "E:\\" + file.substr(root.size());
            EXPECT_EQ(sandbox.ReadFile(restored), sandbox.ReadFile(file)) << restored;
            EXPECT_EQ(test::Modified(sandbox.Host(restored)), test::Modified(sandbox.Host(file)));
        }
        EXPECT_TRUE(ui.passwordPrompts.empty());
    }
};

TEST_F(ZipGoldenTest, PlainArchiveIsByteExact) {
    Check("", "golden_plain.zip");
}

TEST_F(ZipGoldenTest, EncryptedArchiveIsByteExact) {
    Check("Пароль", "golden_encrypted.zip");
}

} // namespace
} // namespace kortel
