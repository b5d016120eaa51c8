// WinZip AES entries, as 7-Zip writes them: restored byte for byte at every strength,
// stored and deflated; a wrong password is refused by the verifier before anything is
// written; a changed byte of cipher text fails the authentication code and nothing is
// written for that entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchivePacking.h"
#include "archive/ArchiveUnpacking.h"
#include "archive/ZipReader.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

using test::Tree;

// Each test gets its own sandbox with the same source tree, known in two ways: files holds the
// logical paths that PackArchive takes, sourceHost the host folder in which the outside tools run
// and with which restored trees are compared.
class ZipAesTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    std::string sourceHost;
    std::vector<std::string> files;
    // 7-Zip takes only ASCII passwords for AES; bsdtar takes any, as UTF-8.
    const std::string password = "Pass 7z-1";

    void SetUp() override {
        // The contents cover the edges: no bytes at all, a text too short to shrink, a folder and
        // file with Cyrillic names, and two entries of over a megabyte, one of noise and one of
        // text that compresses well.
        const std::vector<std::pair<std::string, std::string>> contents = {
            {"empty.dat", ""},
            {"nineteen.txt", "nineteen bytes here"},
            {"Отчёты\\годовой отчёт.txt", test::TextBytes(20000, 1)},
            {"big\\noise.bin", test::NoiseBytes(1100000, 3)},
            {"big\\text.txt", test::TextBytes(2500000, 4)},
        };
        for (const auto& [name, bytes] : contents) {
            sandbox.WriteFile("C:\\src\\" + name, bytes);
            files.push_back("C:\\src\\" + name);
        }
        sourceHost = sandbox.Host("C:\\src\\");
    }

    // An archive of the source folder made by a tool's command, run in that folder, that
    // writes $A with the password $P.
    std::string Make(const std::string& name, const std::string& command,
                     const std::string& withPassword) {
        // The archive goes beside the source folder, not into it, so that a command packing "."
        // does not meet its own output. A and P are set as a step of their own before the command;
        // written as a prefix to it, they would not yet be set when the shell expands "$A" and
        // "$P" in its arguments.
        const std::string archive = sandbox.DriveHost('C') + "/" + name;
        const auto result =
            RunCommand("cd " + ShellQuote(sourceHost) + " && A=" + ShellQuote(archive) +
                       " P=" + ShellQuote(withPassword) + " && " + command + " >/dev/null");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return archive;
    }
    std::string Make7z(const std::string& name, const std::string& options) {
        return Make(name, "7z a -bd -tzip " + options + " -p\"$P\" \"$A\" .", password);
    }

    // Loops use the same name on each pass, so what an earlier pass left is removed first;
    // otherwise a file that was not restored this time could still be found in the tree.
    std::string FreshFolder(const std::string& name) {
        const std::string host = sandbox.DriveHost('E') + "/" + name;
        fs::remove_all(host);
        fs::create_directories(host);
        return host;
    }

    // The tools and Tree work with host paths, the archive functions with logical ones. Both paths
    // given here must therefore lie on a drive of the sandbox, as the results of LogicalPath are
    // dereferenced directly.
    UnpackResult Unpack(const std::string& archive, const std::string& out,
                        const std::string& withPassword, test::ScriptedUserInterface& ui) {
        return UnpackArchive(*platform::LogicalPath(archive), withPassword,
                             *platform::LogicalPath(out), ui);
    }
};

TEST_F(ZipAesTest, ArchivesOf7ZipAreRestoredByteForByteAtEveryStrength) {
    const auto expected = Tree(sourceHost);
    struct Case {
        const char* what;
        std::string command;
        std::string password;
    };
    // The options of each case are appended after the "." and may follow it, hence the space at
    // the end. Each archive has a number in its name, since 7z a adds to an archive that already
    // exists.
    const std::string sevenZip = "7z a -bd -tzip -p\"$P\" \"$A\" . ";
    const std::vector<Case> cases = {
        {"7z AES-256 deflated", sevenZip + "-mem=AES256 -mx1", password},
        {"7z AES-256 stored", sevenZip + "-mem=AES256 -mx0", password},
        {"7z AES-192", sevenZip + "-mem=AES192", password},
        {"7z AES-128", sevenZip + "-mem=AES128 -mx9", password},
        {"bsdtar AES-256, Cyrillic password",
         "bsdtar --format zip --options zip:encryption=aes256 --passphrase \"$P\" -cf \"$A\" .",
         "пароль AES"},
        {"bsdtar AES-128",
         "bsdtar --format zip --options zip:encryption=aes128 --passphrase \"$P\" -cf \"$A\" .",
         "ключ"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = Make("a" + std::to_string(++n) + ".zip", c.command, c.password);
        const std::string out = FreshFolder("out" + std::to_string(n));
        test::ScriptedUserInterface ui;
        Unpack(archive, out, c.password, ui);
        EXPECT_EQ(Tree(out), expected);
        EXPECT_TRUE(ui.passwordPrompts.empty());
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_TRUE(CheckArchive(*platform::LogicalPath(archive), c.password, ui).intact);
    }
}

TEST_F(ZipAesTest, AWrongPasswordIsRefusedByTheVerifierBeforeAnythingIsWritten) {
    const std::string archive = Make7z("a.zip", "-mem=AES256");
    {
        SCOPED_TRACE("the prompt answered with the right password");
        const std::string out = FreshFolder("typed");
        test::ScriptedUserInterface ui;
        ui.passwordAnswers.push_back(password);
        Unpack(archive, out, "неверный", ui);
        // One prompt exactly: the password passed in is refused, the typed one is accepted, and it
        // then serves for the remaining entries without asking again.
        EXPECT_EQ(ui.passwordPrompts.size(), 1u);
        EXPECT_EQ(Tree(out), Tree(sourceHost));
    }
    {
        SCOPED_TRACE("the prompt cancelled");
        const std::string out = FreshFolder("cancelled");
        test::ScriptedUserInterface ui; // cancels every prompt
        Unpack(archive, out, "неверный", ui);
        EXPECT_FALSE(ui.passwordPrompts.empty());
        EXPECT_TRUE(Tree(out).empty());
    }
    // A fresh interface with no answers queued, so the check has only the wrong password to go by
    // and must not report the archive as intact.
    test::ScriptedUserInterface ui;
    EXPECT_FALSE(CheckArchive(*platform::LogicalPath(archive), "неверный", ui).intact);
}

TEST_F(ZipAesTest, AChangedByteOfCipherTextFailsTheCodeAndNothingIsWrittenForIt) {
    for (const std::string options : {"-mem=AES256 -mx0", "-mem=AES256 -mx1"}) {
        SCOPED_TRACE(options);
        const std::string archive = Make7z("flipped.zip", options);
        // A byte in the middle of the cipher text of the large entry.
        std::uint64_t at = 0;
        {
            // The block ends the reader's life before the archive is rewritten below.
            zip::ZipReader reader(zip::OpenFileSource(archive, "flipped.zip"), "flipped.zip");
            zip::ZipEntry entry;
            // An AES entry's data is salt, a verifier of 2 bytes, cipher text and a code of 10
            // bytes. Stored under AES-256, the 1,100,000 bytes of noise take 1,100,028: the salt
            // is 16 bytes, so the cipher text starts 18 bytes in, and half of 1,100,028 - 28 puts
            // the change 550,000 bytes further. Salt and verifier stay whole, so the password is
            // still accepted and the failure has to come from the data.
            while (reader.Next(entry))
                if (entry.name == "big/noise.bin")
                    at = reader.DataOffset(entry) + entry.aes->SaltSize() + 2 +
                         (entry.compressedSize - entry.aes->Overhead()) / 2;
        }
        // A local header comes before any entry's data, so an offset of 0 can only mean that the
        // entry was not found.
        ASSERT_NE(at, 0u);
        std::string bytes = test::ReadHost(archive);
        // AES runs here as a stream of counter blocks, so one flipped bit of cipher text flips one
        // bit of the plain text and disturbs nothing after it. In the stored case there is no
        // Deflate stream that could break on it.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        test::WriteHost(archive, bytes);

        const std::string out = FreshFolder("flipped");
        // A file is already in the entry's place, so the test can tell whether the failed entry
        // replaced or shortened it, not merely that no new file appeared.
        fs::create_directories(out + "/big");
        test::WriteHost(out + "/big/noise.bin", "the file that was there");
        test::ScriptedUserInterface ui;
        try {
            Unpack(archive, out, password, ui);
            ADD_FAILURE() << "the changed entry was taken";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("big/noise.bin"), std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(ui.passwordPrompts.empty()) << "damage is not a wrong password";
        EXPECT_EQ(test::ReadHost(out + "/big/noise.bin"), "the file that was there");
        for (const auto& entry : fs::recursive_directory_iterator(out))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << entry.path();
        EXPECT_FALSE(CheckArchive(*platform::LogicalPath(archive), password, ui).intact);
        // The next pass makes an archive of the same name, and 7z a would update the damaged one
        // instead of starting anew.
        fs::remove(archive);
    }
}

TEST_F(ZipAesTest, OurAesArchivesTestIn7ZipAndExtractInBsdtarByteForByte) {
    const auto expected = Tree(sourceHost);
    for (const std::string& withPassword : {password, std::string("пароль AES")}) {
        SCOPED_TRACE(withPassword);
        test::ScriptedUserInterface ui;
        PackArchive("C:\\ours.zip", withPassword, files, "C:\\src\\", ui,
                    zip::EncryptionMethod::Aes256);
        const std::string archive = sandbox.Host("C:\\ours.zip");
        {
            // AE-2, AES-256, the real method under method 99, and no CRC to give away.
            zip::ZipReader reader(zip::OpenFileSource(archive, "ours.zip"), "ours.zip");
            zip::ZipEntry entry;
            int entries = 0;
            while (reader.Next(entry)) {
                ++entries;
                SCOPED_TRACE(entry.name);
                EXPECT_TRUE(entry.IsEncrypted());
                // The header's own method only says that the entry is AES; how the data was
                // compressed is in the AES record, checked below. Strength 3 there means a key of
                // 256 bits, 1 and 2 being 128 and 192.
                EXPECT_EQ(entry.method, zip::kMethodAes);
                ASSERT_TRUE(entry.aes);
                EXPECT_EQ(entry.aes->version, 2);
                EXPECT_EQ(entry.aes->strength, 3);
                // The two tiny files do not get smaller by Deflate: stored as they are.
                EXPECT_EQ(entry.aes->method,
                          entry.size <= 19 ? zip::kMethodStored : zip::kMethodDeflated);
                EXPECT_EQ(entry.crc, 0u);
            }
            // Without this count the loop would pass just as well on an archive in which no entry
            // was found.
            EXPECT_EQ(entries, static_cast<int>(files.size()));
        }
        if (withPassword == password) { // 7-Zip takes only ASCII passwords for AES
            const auto tested =
                RunCommand("7z t -p" + ShellQuote(withPassword) + " " + ShellQuote(archive));
            EXPECT_EQ(tested.exitCode, 0) << tested.output;
        }
        const std::string out = FreshFolder("bsdtar");
        const auto extracted = RunCommand("cd " + ShellQuote(out) + " && bsdtar --passphrase " +
                                          ShellQuote(withPassword) + " -xf " + ShellQuote(archive));
        EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
        EXPECT_EQ(Tree(out), expected);

        const std::string ours = FreshFolder("ours");
        // The same interface has served since packing, so the check for no prompts below covers
        // both writing the archive and reading it back.
        Unpack(archive, ours, withPassword, ui);
        EXPECT_EQ(Tree(ours), expected);
        EXPECT_TRUE(ui.passwordPrompts.empty());
    }
}

} // namespace
} // namespace kortel
