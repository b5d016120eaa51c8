// UnpackArchive as the user meets it: the password prompt, the file error box, damaged
// entries, names that would leave the restore folder, read-only and existing files,
// symbolic links on the way (the user's own followed, another account's never), the order
// in which a placement hears of the files and folders it must record, and the files that
// hold their entries already, which are left as they are.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/PkwareCrypto.h"
#include "archive/RestoredFiles.h"
#include "archive/ZipReader.h"
#include "archive/ZipSeams.h"
#include "archive/ZipWriter.h"
#include "platform/CodePage.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "support/BytesRead.h"
#include "support/OtherAccount.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "zip_test_helpers.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using test::OtherAccount;
using Names = std::vector<std::string>;

struct Item {
    std::string name;
    std::string content;
};

class ZipUnpackTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ScriptedUserInterface ui;
    std::string restore = "D:\\restore\\";
    // The time of last write every entry of MakeArchive gets; else the time it is made.
    std::optional<std::int64_t> entryTime;

    // Writes an archive with the given entry names and contents (names as stored, unchecked).
    std::string MakeArchive(const std::vector<Item>& items, const std::string& password = "",
                            zip::EncryptionMethod encryption = zip::EncryptionMethod::Traditional) {
        const std::string staging = sandbox.DriveHost('C') + "/staging";
        fs::create_directories(staging);
        zip::WriterOptions options;
        options.password = password;
        options.encryption = encryption;
        // Fixed encryption headers: with random ones a wrong password passes the check
        // byte once in 256 archives and the test meets damaged data instead of a prompt.
        options.seams = zip::FixedZipSeams(1);
        zip::ZipWriter writer(sandbox.DriveHost('C') + "/in.zip", options, {});
        int n = 0;
        for (const auto& item : items) {
            const std::string host = staging + "/" + std::to_string(n++);
            test::WriteHost(host, item.content);
            if (entryTime)
                test::SetModified(host, *entryTime);
            writer.Add({host, item.name, item.name});
        }
        writer.Finish();
        return "C:\\in.zip";
    }

    // Flips a byte in the middle of the data of entry `index` (from 0).
    void SpoilEntry(const std::string& archive, int index) {
        const std::string host = sandbox.Host(archive);
        std::string bytes = test::ReadHost(host);
        zip::ZipReader reader(zip::MemorySource(bytes), "x");
        zip::ZipEntry entry;
        for (int i = 0; i <= index; ++i)
            reader.Next(entry);
        bytes[reader.DataOffset(entry) + entry.compressedSize / 2] ^= 0x5A;
        test::WriteHost(host, bytes);
    }

    std::string Restored(const std::string& relative) {
        return sandbox.ReadFile(restore + relative);
    }
    bool RestoredExists(const std::string& relative) {
        return test::HostExists(sandbox.Host(restore + relative));
    }

    // No temporary file stays behind anywhere on the drives.
    void ExpectNoTemporaryFiles() {
        for (const auto& entry : fs::recursive_directory_iterator(sandbox.Root()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path();
    }
};

TEST_F(ZipUnpackTest, WrongPasswordAsksAgainAndTheTypedOneStaysForTheRestOfTheArchive) {
    const std::string archive =
        MakeArchive({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}}, "right");
    ui.passwordAnswers = {"bad", "right"};
    std::vector<int> progress;
    UnpackOptions options;
    options.progress = [&](int n) { progress.push_back(n); };
    UnpackArchive(archive, "wrong", restore, ui, options);
    EXPECT_EQ(ui.passwordPrompts, (std::vector<std::string>{"a.txt", "a.txt"}));
    EXPECT_EQ(Restored("a.txt"), "A");
    EXPECT_EQ(Restored("c.txt"), "C");
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(ui.processMessagesCalls, 3);
    EXPECT_TRUE(ui.unscripted.empty());
}

TEST_F(ZipUnpackTest, CancelSkipsTheEntryAndLeavesItsFileAsItWas) {
    const std::string archive =
        MakeArchive({{"a.txt", "new A"}, {"b.txt", "new B"}, {"c.txt", "new C"}}, "right");
    sandbox.WriteFile(restore + "a.txt", "old A");
    ui.passwordAnswers = {std::nullopt, "right"};
    UnpackArchive(archive, "", restore, ui);
    EXPECT_EQ(ui.passwordPrompts, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Restored("a.txt"), "old A");
    EXPECT_EQ(Restored("b.txt"), "new B");
    EXPECT_EQ(Restored("c.txt"), "new C");
    ExpectNoTemporaryFiles();
}

TEST_F(ZipUnpackTest, AnUnencryptedArchiveNeedsNoPassword) {
    const std::string archive = MakeArchive({{"a.txt", "A"}});
    UnpackArchive(archive, "secret", restore, ui);
    EXPECT_EQ(Restored("a.txt"), "A");
    EXPECT_TRUE(ui.passwordPrompts.empty());
}

TEST_F(ZipUnpackTest, DamagedEntryEndsWithAnErrorAndNeverDestroysTheFileThatWasThere) {
    const std::string archive = MakeArchive({{"first.txt", test::TextBytes(5000, 1)},
                                             {"second.txt", test::TextBytes(5000, 2)},
                                             {"third.txt", "third"}});
    SpoilEntry(archive, 1);
    sandbox.WriteFile(restore + "second.txt", "precious");
    try {
        UnpackArchive(archive, "", restore, ui);
        FAIL() << "damaged data went unnoticed";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("second.txt"), std::string::npos) << error.what();
    }
    EXPECT_EQ(Restored("first.txt"), test::TextBytes(5000, 1));
    EXPECT_EQ(Restored("second.txt"), "precious");
    EXPECT_FALSE(RestoredExists("third.txt"));
    ExpectNoTemporaryFiles();
}

TEST_F(ZipUnpackTest, NamesLeadingOutsideTheRestoreFolderAreRefusedAndTold) {
    const std::string archive = MakeArchive({{"../evil.txt", "x"},
                                             {"/abs.txt", "x"},
                                             {"C:/drive.txt", "x"},
                                             {"ok/../../up.txt", "x"},
                                             {"..\\back.txt", "x"},
                                             {"good/./file.txt", "good"}});
    UnpackArchive(archive, "", restore, ui);
    EXPECT_EQ(Restored("good\\file.txt"), "good");
    for (const char* outside : {"D:\\evil.txt", "D:\\up.txt", "D:\\back.txt", "D:\\abs.txt",
                                "D:\\restore\\abs.txt", "D:\\restore\\drive.txt"})
        EXPECT_FALSE(platform::FileExists(outside)) << outside;
    EXPECT_FALSE(test::HostExists(sandbox.Root() + "/evil.txt"));
    ASSERT_EQ(ui.messages.size(), 1u);
    for (const char* name : {"../evil.txt", "/abs.txt", "C:/drive.txt", "ok/../../up.txt"})
        EXPECT_NE(ui.messages[0].find(name), std::string::npos) << name;
}

TEST_F(ZipUnpackTest, ExistingAndReadOnlyFilesAreReplacedAndAttributesAndTimesApplied) {
    // Pack a read-only file with a known time, and unpack it over a read-only file.
    const std::string ro = sandbox.WriteFile("C:\\src\\ro.txt", "new");
    test::SetModified(ro, 1234567890);
    chmod(ro.c_str(), 0444);
    PackArchive("C:\\ro.zip", "", {"C:\\src\\ro.txt"}, "C:\\src\\", ui);
    const std::string target = sandbox.WriteFile(restore + "ro.txt", "old");
    chmod(target.c_str(), 0444);
    UnpackArchive("C:\\ro.zip", "", restore, ui);
    EXPECT_EQ(Restored("ro.txt"), "new");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u) << "the read-only attribute is applied";
    EXPECT_EQ(info.st_mtime, 1234567890);

    // Again: a read-only file is replaced the next time too.
    UnpackArchive("C:\\ro.zip", "", restore, ui);
    EXPECT_EQ(Restored("ro.txt"), "new");
    EXPECT_TRUE(ui.fileErrors.empty());
}

// Stores a Unix mode for entry `index` (from 0) of an archive, as zip tools on Linux do:
// "version made by" says Unix, the upper half of the external attributes holds the mode.
// Mode 0 makes the entry one of an older installation: made on a DOS host, no mode.
void StoreUnixMode(const std::string& host, int index, std::uint32_t mode) {
    std::string bytes = test::ReadHost(host);
    std::size_t at = 0;
    for (int i = 0; i <= index; ++i)
        at = bytes.find(std::string("PK\1\2", 4), i == 0 ? 0 : at + 4);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 5] = mode ? 3 : 0;
    const std::uint32_t attributes = (mode << 16) | static_cast<unsigned char>(bytes[at + 38]);
    for (int i = 0; i < 4; ++i)
        bytes[at + 38 + i] = static_cast<char>((attributes >> (8 * i)) & 0xFF);
    test::WriteHost(host, bytes);
}

std::uint32_t ModeOf(const std::string& host) {
    struct stat info {};
    EXPECT_EQ(lstat(host.c_str(), &info), 0) << host;
    return info.st_mode & 07777;
}

TEST_F(ZipUnpackTest, StoredUnixModesComeBackNeverWiderThanTheUmaskAllows) {
    // Info-ZIP's zip on this machine stores each file's mode.
    const std::string source = sandbox.DriveHost('C') + "/modes";
    const struct {
        const char* name;
        std::uint32_t mode;
        std::uint32_t under022, under077;
    } files[] = {
        {"private.txt", 0600, 0600, 0600}, {"shared.txt", 0644, 0644, 0600},
        {"run.sh", 0755, 0755, 0700},      {"readonly.txt", 0444, 0444, 0400},
        {"setuid", 04755, 0755, 0700},     {"group.txt", 0664, 0644, 0600},
    };
    for (const auto& file : files) {
        fs::create_directories(source);
        test::WriteHost(source + "/" + file.name, file.name);
        ASSERT_EQ(chmod((source + "/" + file.name).c_str(), file.mode), 0);
    }
    const std::string zipped = sandbox.DriveHost('C') + "/modes.zip";
    const auto zip = test::RunCommand("cd " + test::ShellQuote(source) + " && zip -q -r " +
                                      test::ShellQuote(zipped) + " .");
    ASSERT_EQ(zip.exitCode, 0) << zip.output;
    // A file there already, wider than the stored mode, takes the stored one.
    const std::string existing = sandbox.WriteFile(restore + "private.txt", "old");
    chmod(existing.c_str(), 0644);

    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        const mode_t saved = umask(mask);
        UnpackArchive("C:\\modes.zip", "", restore, ui);
        umask(saved);
        for (const auto& file : files)
            EXPECT_EQ(ModeOf(sandbox.Host(restore + file.name)),
                      mask == 022 ? file.under022 : file.under077)
                << file.name << " under umask " << std::oct << mask;
    }

    // An archive of older installations, without modes: a replaced file keeps its mode and
    // a new one gets that of any new file; an entry with a stored mode takes it.
    sandbox.WriteFile(restore + "kept.txt", "old");
    chmod(sandbox.Host(restore + "kept.txt").c_str(), 0640);
    const std::string ours =
        MakeArchive({{"kept.txt", "new"}, {"fresh.txt", "new"}, {"secret.txt", "new"}});
    StoreUnixMode(sandbox.Host(ours), 0, 0);
    StoreUnixMode(sandbox.Host(ours), 1, 0);
    StoreUnixMode(sandbox.Host(ours), 2, 0100600);
    const mode_t saved = umask(022);
    UnpackArchive(ours, "", restore, ui);
    umask(saved);
    EXPECT_EQ(ModeOf(sandbox.Host(restore + "kept.txt")), 0640u);
    EXPECT_EQ(ModeOf(sandbox.Host(restore + "fresh.txt")), 0644u);
    EXPECT_EQ(ModeOf(sandbox.Host(restore + "secret.txt")), 0600u);
    EXPECT_EQ(Restored("secret.txt"), "new");
}

TEST_F(ZipUnpackTest, LeftoversOfAKilledRunGoFromTheFoldersItRestoresIntoAndNothingElseDoes) {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    const std::string ended = std::to_string(child);
    const std::string self = std::to_string(getpid());
    const std::vector<std::pair<std::string, bool>> files = {
        {".a.txt.tmp-" + ended + "-0", false},        // left by a killed run
        {"Папка\\.б.txt.tmp-" + ended + "-7", false}, // in a folder restored into
        {".a.txt.tmp-" + self + "-3", true},          // this process: at work
        {".a.txt.tmp-1-0", true},                     // a process that runs
        {"Другая\\.c.txt.tmp-" + ended + "-0", true}, // a folder not restored into
        {".tmp-" + ended + "-0", true},               // not a name of ours
    };
    for (const auto& [name, stays] : files)
        sandbox.WriteFile(restore + name, "частично");
    sandbox.MakeFolder(restore + ".папка.tmp-" + ended + "-1"); // a folder, not our file
    UnpackArchive(MakeArchive({{"a.txt", "A"}, {"Папка/б.txt", "Б"}}), "", restore, ui);
    for (const auto& [name, stays] : files)
        EXPECT_EQ(RestoredExists(name), stays) << name;
    EXPECT_TRUE(RestoredExists(".папка.tmp-" + ended + "-1"));
    EXPECT_EQ(Restored("Папка\\б.txt"), "Б");

    // One of another account's stays.
    const std::string theirs = sandbox.WriteFile(restore + ".a.txt.tmp-" + ended + "-9", "x");
    OtherAccount::Owns(theirs);
    const OtherAccount other;
    UnpackArchive(MakeArchive({{"a.txt", "A"}}), "", restore, ui);
    EXPECT_TRUE(test::HostExists(theirs));
}

TEST_F(ZipUnpackTest, ExistingNamesInAnotherLetterCaseAreTheSameFiles) {
    sandbox.WriteFile(restore + "Work\\PLAN.TXT", "old");
    UnpackArchive(MakeArchive({{"work/plan.txt", "new"}, {"WORK/Новая/Файл.txt", "x"}}), "",
                  restore, ui);
    EXPECT_EQ(Restored("Work\\PLAN.TXT"), "new");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sandbox.Host(restore)))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Work"});
    EXPECT_TRUE(test::HostExists(sandbox.Host(restore) + "/Work/Новая/Файл.txt"));
}

TEST_F(ZipUnpackTest, FileThatCannotBeWrittenAsksRetryIgnoreAbort) {
    const std::string archive =
        MakeArchive({{"blocked/f.txt", "f"}, {"folder.txt", "x"}, {"fine.txt", "fine"}});
    sandbox.WriteFile(restore + "blocked", "a file where a folder should be");
    sandbox.MakeFolder(restore + "folder.txt");
    ui.fileErrorAnswers = {FileErrorChoice::Retry, FileErrorChoice::Ignore,
                           FileErrorChoice::Ignore};
    UnpackArchive(archive, "", restore, ui);
    EXPECT_EQ(ui.fileErrors,
              (std::vector<std::string>{"D:\\restore\\blocked\\f.txt",
                                        "D:\\restore\\blocked\\f.txt", "D:\\restore\\folder.txt"}));
    EXPECT_EQ(Restored("fine.txt"), "fine");
    ExpectNoTemporaryFiles();

    ui.fileErrorAnswers = {FileErrorChoice::Abort};
    EXPECT_THROW(UnpackArchive(archive, "", restore, ui), Error);
    EXPECT_TRUE(ui.unscripted.empty());
    ExpectNoTemporaryFiles();
}

TEST_F(ZipUnpackTest, NamesAsLongAsTheHostAllowsComeBack) {
    // The host takes 255 bytes per name: 127 Cyrillic letters and one more byte.
    std::string longName;
    for (int i = 0; i < 127; ++i)
        longName += "ж";
    longName += "x";
    ASSERT_EQ(longName.size(), 255u);
    sandbox.WriteFile("C:\\src\\" + longName, "long");
    PackArchive("C:\\long.zip", "", {"C:\\src\\" + longName}, "C:\\src\\", ui);
    UnpackArchive("C:\\long.zip", "", restore, ui);
    EXPECT_TRUE(ui.fileErrors.empty());
    EXPECT_EQ(test::ReadHost(sandbox.Host(restore) + "/" + longName), "long");
    ExpectNoTemporaryFiles();
}

TEST_F(ZipUnpackTest, FoldersAndDosTimesOfOtherToolsAndAMissingArchive) {
    // Python writes a folder entry and a DOS time without the extended timestamp.
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr(zipfile.ZipInfo('empty folder/', (2020, 1, 2, 3, 4, 6)), b'')\n"
        "    z.writestr(zipfile.ZipInfo('t.txt', (2020, 1, 2, 3, 4, 6)), b'time')\n";
    test::WriteHost(sandbox.Root() + "/py.py", script);
    const auto result = test::RunCommand("/usr/bin/python3 " + sandbox.Root() + "/py.py " +
                                         sandbox.DriveHost('C') + "/py.zip");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    zip::ScopedZipSeams seams(zip::FixedZipSeams(1)); // DOS times read as UTC
    UnpackArchive("C:\\py.zip", "", restore, ui);
    EXPECT_TRUE(platform::FolderExists(restore + "empty folder"));
    EXPECT_EQ(test::Modified(sandbox.Host(restore + "t.txt")), 1577934246);

    EXPECT_THROW(UnpackArchive("C:\\missing.zip", "", restore, ui), Error);
    EXPECT_THROW(UnpackArchive("C:\\py.zip", "", "Q:\\", ui), Error); // no such drive
}

// A password other than `right` that passes the one-byte check of the archive's first
// entry, as about one wrong password in 256 does.
std::string WrongPasswordPassingTheCheck(const std::string& archiveHost, const std::string& right) {
    zip::ZipReader reader(zip::OpenFileSource(archiveHost, archiveHost), archiveHost);
    zip::ZipEntry entry;
    reader.Next(entry);
    const std::uint64_t offset = reader.DataOffset(entry);
    for (int i = 0;; ++i) {
        const std::string candidate = "p" + std::to_string(i);
        if (candidate != right && reader.TryPassword(entry, offset, candidate))
            return candidate;
    }
}

TEST_F(ZipUnpackTest, CheckReadsEveryEntryWritesNothingAndGivesThePasswordThatOpenedThem) {
    const std::string archive = MakeArchive(
        {{"a.txt", test::TextBytes(3000, 1)}, {"sub/b.txt", "B"}, {"c.txt", "C"}}, "right");
    const std::string archiveHost = sandbox.Host(archive);

    ArchiveCheck check = CheckArchive(archive, "right", ui);
    EXPECT_TRUE(check.intact);
    EXPECT_EQ(check.password, "right");
    EXPECT_TRUE(ui.passwordPrompts.empty());

    // A password that does not fit: the prompt, and the typed password is the one given back.
    ui.passwordAnswers = {"bad", "right"};
    check = CheckArchive(archive, "wrong", ui);
    EXPECT_TRUE(check.intact);
    EXPECT_EQ(check.password, "right");
    EXPECT_EQ(ui.passwordPrompts, (std::vector<std::string>{"a.txt", "a.txt"}));

    // A wrong password that passes the one-byte check is found out by the content.
    ui.passwordPrompts.clear();
    ui.passwordAnswers = {"right"};
    check = CheckArchive(archive, WrongPasswordPassingTheCheck(archiveHost, "right"), ui);
    EXPECT_TRUE(check.intact);
    EXPECT_EQ(check.password, "right");
    EXPECT_EQ(ui.passwordPrompts, std::vector<std::string>{"a.txt"});

    // A cancelled prompt.
    ui.passwordAnswers = {std::nullopt};
    EXPECT_FALSE(CheckArchive(archive, "", ui).intact);
    EXPECT_TRUE(ui.unscripted.empty());
    EXPECT_FALSE(test::HostExists(sandbox.Host(restore)));
    ExpectNoTemporaryFiles();
}

// A Cyrillic password whose Windows-1251 form passes the one-byte check of a first entry
// `content` that another tool encrypted with the password's UTF-8 form (MakeArchive's
// writer takes the bytes as given, and its first encryption header is fixed).
std::string PasswordWhoseOtherFormPassesTheCheck(const std::string& content) {
    const auto check = static_cast<std::uint8_t>(
        crc32(0, reinterpret_cast<const unsigned char*>(content.data()), content.size()) >> 24);
    for (int i = 0;; ++i) {
        const std::string text = "пароль" + std::to_string(i);
        unsigned char header[zip::kEncryptionHeaderSize];
        zip::FixedZipSeams(1).randomBytes(header, sizeof header - 1);
        zip::PkwareCipher(text).EncryptHeader(header, check);
        const auto ansi = platform::FromUtf8(text, platform::CodePage::Windows1251);
        if (zip::PkwareCipher(*ansi).DecryptHeader(header, check))
            return text;
    }
}

TEST_F(ZipUnpackTest, AWrongPasswordThatPassesTheOneByteCheckIsFoundOutByTheCrc) {
    const std::string first = test::TextBytes(3000, 1);
    const std::string archive =
        MakeArchive({{"a.txt", first}, {"b.txt", "B"}, {"c.txt", "C"}}, "right");
    const std::string wrong = WrongPasswordPassingTheCheck(sandbox.Host(archive), "right");

    // The prompt comes again for that entry, and the typed password opens the rest.
    sandbox.WriteFile(restore + "a.txt", "old A");
    ui.passwordAnswers = {"right"};
    EXPECT_EQ(UnpackArchive(archive, wrong, restore, ui).entriesSkipped, 0);
    EXPECT_EQ(ui.passwordPrompts, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(Restored("a.txt") == first);
    EXPECT_EQ(Restored("c.txt"), "C");

    // Cancelled there: nothing is written for the entry, and the run goes on.
    sandbox.WriteFile(restore + "a.txt", "old A");
    ui.passwordPrompts.clear();
    ui.passwordAnswers = {std::nullopt, "right"};
    EXPECT_EQ(UnpackArchive(archive, wrong, restore, ui).entriesSkipped, 1);
    EXPECT_EQ(Restored("a.txt"), "old A");
    EXPECT_EQ(Restored("b.txt"), "B");
    EXPECT_EQ(ui.passwordPrompts, (std::vector<std::string>{"a.txt", "b.txt"}));
    ExpectNoTemporaryFiles();

    // The password's other byte form is tried before the prompt: a Windows-1251 form that
    // passes the check byte of an archive encrypted with the UTF-8 form asks nothing.
    const std::string cyrillic = PasswordWhoseOtherFormPassesTheCheck(first);
    const std::string utf8Archive = MakeArchive({{"a.txt", first}, {"b.txt", "B"}}, cyrillic);
    ui.passwordPrompts.clear();
    EXPECT_EQ(UnpackArchive(utf8Archive, cyrillic, "E:\\cyr\\", ui).entriesSkipped, 0);
    EXPECT_TRUE(ui.passwordPrompts.empty());
    EXPECT_TRUE(sandbox.ReadFile("E:\\cyr\\a.txt") == first);
    EXPECT_TRUE(ui.unscripted.empty());
}

TEST_F(ZipUnpackTest, CheckFindsDamageWithoutThrowingAndAMissingArchiveThrows) {
    const std::string archive = MakeArchive(
        {{"first.txt", test::TextBytes(5000, 1)}, {"second.txt", test::TextBytes(5000, 2)}});
    SpoilEntry(archive, 1);
    EXPECT_FALSE(CheckArchive(archive, "", ui).intact);
    const std::string host = sandbox.Host(archive);

    test::WriteHost(host, "no zip archive at all");
    EXPECT_FALSE(CheckArchive(archive, "", ui).intact);
    EXPECT_THROW(CheckArchive("C:\\missing.zip", "", ui), Error);
}

TEST_F(ZipUnpackTest, CancelledPromptsAreCounted) {
    const std::string archive =
        MakeArchive({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}}, "right");
    ui.passwordAnswers = {std::nullopt, std::nullopt, "right"};
    EXPECT_EQ(UnpackArchive(archive, "", restore, ui).entriesSkipped, 2);
    EXPECT_EQ(Restored("c.txt"), "C");
    EXPECT_EQ(UnpackArchive(archive, "right", restore, ui).entriesSkipped, 0);
}

TEST_F(ZipUnpackTest, ALinkOfAnotherAccountOnTheWayIsNotFollowedAndItsEntriesAreRefused) {
    // A folder both accounts may write, in which the other one planted two links: one on the
    // way to a file of the archive, one in place of a file of it.
    const std::string shared = sandbox.WriteFile(restore + "Общая\\готово.txt", "старое");
    fs::permissions(fs::path(shared).parent_path(), fs::perms::all);
    const std::string secrets = sandbox.WriteFile("C:\\home\\user\\.ssh\\authorized_keys", "мой");
    const std::string profile = sandbox.WriteFile("C:\\home\\user\\.profile", "мой профиль");
    fs::create_directory_symlink(fs::path(secrets).parent_path(),
                                 sandbox.Host(restore + "Общая\\Ключи"));
    fs::create_symlink(profile, sandbox.Host(restore + "Общая\\заметка.txt"));
    OtherAccount::Owns(sandbox.Host(restore + "Общая\\Ключи"));
    OtherAccount::Owns(sandbox.Host(restore + "Общая\\заметка.txt"));
    const std::string archive = MakeArchive({{"Общая/Ключи/authorized_keys", "чужой ключ"},
                                             {"Общая/Ключи/новый/файл.txt", "x"},
                                             {"Общая/заметка.txt", "заметка из архива"},
                                             {"Общая/готово.txt", "новое"}});
    const OtherAccount other;

    const UnpackResult result = UnpackArchive(archive, "", restore, ui);

    EXPECT_EQ(test::ReadHost(secrets), "мой");
    EXPECT_FALSE(fs::exists(fs::path(secrets).parent_path() / "новый"));
    ASSERT_EQ(result.refused.size(), 2u);
    EXPECT_EQ(result.refused[0].name, "Общая/Ключи/authorized_keys");
    EXPECT_EQ(result.refused[1].name, "Общая/Ключи/новый/файл.txt");
    for (const RefusedEntry& refused : result.refused)
        EXPECT_EQ(refused.reason, "на пути к нему символическая ссылка другой учётной записи \"" +
                                      restore + "Общая\\Ключи\"");
    // The link in place of a file is replaced by the file, never written through.
    EXPECT_EQ(test::ReadHost(profile), "мой профиль");
    EXPECT_FALSE(fs::is_symlink(sandbox.Host(restore + "Общая\\заметка.txt")));
    EXPECT_EQ(sandbox.ReadFile(restore + "Общая\\заметка.txt"), "заметка из архива");
    EXPECT_EQ(sandbox.ReadFile(restore + "Общая\\готово.txt"), "новое");
    EXPECT_TRUE(ui.fileErrors.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ZipUnpackTest, TheUsersOwnLinksAreFollowedAsSaveFollowsThem) {
    const std::string elsewhere = sandbox.WriteFile("E:\\Данные\\старый.txt", "старый");
    sandbox.MakeFolder(restore);
    fs::create_directory_symlink(fs::path(elsewhere).parent_path(),
                                 sandbox.Host(restore + "Данные"));
    const UnpackResult result = UnpackArchive(
        MakeArchive({{"Данные/старый.txt", "новый"}, {"Данные/Глубже/ещё.txt", "ещё"}}), "",
        restore, ui);
    EXPECT_TRUE(result.refused.empty());
    EXPECT_EQ(sandbox.ReadFile("E:\\Данные\\старый.txt"), "новый");
    EXPECT_EQ(sandbox.ReadFile("E:\\Данные\\Глубже\\ещё.txt"), "ещё");
    EXPECT_TRUE(fs::is_symlink(sandbox.Host(restore + "Данные")));
}

// A placement that checks the order it is told things in: a file is placed only after its
// announcement was committed, and before that its target is as it was; a folder is told
// before it exists.
class CheckingPlacement : public FilePlacement {
public:
    int Announce(const FileToPlace& file) override {
        log.push_back("announce " + file.targetName);
        EXPECT_TRUE(fs::exists(file.folder.HostOf(file.temporaryName)));
        announced.push_back(file.TargetHost());
        return 0;
    }
    int Commit() override {
        log.push_back("commit");
        if (commitFailures > 0) {
            --commitFailures;
            announced.clear();
            return ENOSPC;
        }
        committed.insert(committed.end(), announced.begin(), announced.end());
        announced.clear();
        return 0;
    }
    int Place(const FileToPlace& file) override {
        log.push_back("place " + file.targetName);
        EXPECT_NE(std::find(committed.begin(), committed.end(), file.TargetHost()), committed.end())
            << file.targetName;
        return platform::RenameIn(file.folder, file.temporaryName, file.targetName);
    }
    int MakingFolder(const platform::OpenFolder& parent, const std::string& name) override {
        EXPECT_FALSE(fs::exists(parent.HostOf(name)));
        log.push_back("folder " + name);
        return 0;
    }

    Names log;
    Names announced, committed;
    int commitFailures = 0;
};

TEST_F(ZipUnpackTest, APlacementHearsOfEveryFileBeforeItIsPlacedAndOfEveryFolderBeforeIt) {
    CheckingPlacement placement;
    UnpackOptions options;
    options.placement = &placement;
    std::vector<Item> items = {{"a.txt", "a"}, {"Новая/b.txt", "b"}};
    for (int i = 0; i < 300; ++i) // more than one batch
        items.push_back({"Много/" + std::to_string(i) + ".txt", std::to_string(i)});
    const std::string archive = MakeArchive(items);
    UnpackArchive(archive, "", restore, ui, options);
    const auto at = [&](const std::string& event) {
        return std::find(placement.log.begin(), placement.log.end(), event) - placement.log.begin();
    };
    EXPECT_LT(at("announce a.txt"), at("commit"));
    EXPECT_LT(at("commit"), at("place a.txt"));
    EXPECT_LT(at("folder Новая"), at("announce b.txt"));
    EXPECT_GT(std::count(placement.log.begin(), placement.log.end(), std::string("commit")), 1);
    EXPECT_EQ(sandbox.ReadFile(restore + "Много\\299.txt"), "299");

    // A commit that fails: the box for each file of the batch, Retry commits again.
    placement = {};
    placement.commitFailures = 1;
    ui.fileErrorAnswers = {FileErrorChoice::Retry, FileErrorChoice::Ignore};
    UnpackArchive(MakeArchive({{"a.txt", "второй a"}, {"b.txt", "второй b"}}), "", restore, ui,
                  options);
    EXPECT_EQ(ui.fileErrors, (Names{"D:\\restore\\a.txt", "D:\\restore\\b.txt"}));
    EXPECT_EQ(sandbox.ReadFile(restore + "a.txt"), "второй a");
    EXPECT_FALSE(fs::exists(sandbox.Host(restore + "b.txt")));

    // Abort at a folder that cannot be made: the files checked before it are in place.
    sandbox.WriteFile(restore + "занято", "a file where a folder should be");
    ui.fileErrorAnswers = {FileErrorChoice::Abort};
    EXPECT_THROW(UnpackArchive(MakeArchive({{"c.txt", "c"}, {"d.txt", "d"}, {"занято/e.txt", "e"}}),
                               "", restore, ui, options),
                 Error);
    EXPECT_EQ(sandbox.ReadFile(restore + "c.txt"), "c");
    EXPECT_EQ(sandbox.ReadFile(restore + "d.txt"), "d");
    for (const auto& entry : fs::directory_iterator(sandbox.Host(restore)))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
}

// What tells a file written again from one left as it was: a rename over its name gives
// the name another inode, and a write or a change of mode or time moves its ctime.
struct FileMark {
    ino_t inode = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileMark&) const = default;
};

FileMark MarkOf(const std::string& host) {
    struct stat info {};
    EXPECT_EQ(lstat(host.c_str(), &info), 0) << host;
    return {info.st_ino, info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
}

// The logical path of an entry below a folder.
std::string Below(const std::string& folder, std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return folder + name;
}

Names Announced(const CheckingPlacement& placement) {
    Names names;
    for (const std::string& event : placement.log)
        if (event.starts_with("announce "))
            names.push_back(event.substr(9));
    return names;
}

TEST_F(ZipUnpackTest, FilesThatHoldTheirEntriesAlreadyAreLeftAsTheyAreAndCountAsRestored) {
    std::vector<Item> items = {{"a.txt", test::TextBytes(3000, 1)},
                               {"Папка/шум.bin", test::NoiseBytes(700000, 2)}, // several pieces
                               {"пустой.txt", ""}};
    for (int i = 0; i < 300; ++i) // more than one batch
        items.push_back({"Много/" + std::to_string(i) + ".txt", std::to_string(i)});
    const std::string archive = MakeArchive(items);
    std::uint64_t total = 0;
    std::vector<int> everyEntry;
    for (const Item& item : items) {
        total += item.content.size();
        everyEntry.push_back(static_cast<int>(everyEntry.size()) + 1);
    }
    UnpackArchive(archive, "", restore, ui);
    std::map<std::string, FileMark> marks;
    for (const Item& item : items)
        marks[item.name] = MarkOf(sandbox.Host(Below(restore, item.name)));

    CheckingPlacement placement;
    std::vector<int> progress;
    std::uint64_t bytes = 0;
    UnpackOptions options;
    options.placement = &placement;
    options.progress = [&](int n) { progress.push_back(n); };
    options.onBytes = [&](std::uint64_t more) { bytes += more; };
    const UnpackResult result = UnpackArchive(archive, "", restore, ui, options);
    // Nothing announced (so nothing backed up), committed, placed or made; every entry
    // counts, and its bytes as if written.
    EXPECT_EQ(placement.log, Names{});
    for (const Item& item : items)
        EXPECT_EQ(MarkOf(sandbox.Host(Below(restore, item.name))), marks[item.name]) << item.name;
    EXPECT_EQ(progress, everyEntry);
    EXPECT_EQ(bytes, total);
    EXPECT_EQ(result.entriesSkipped, 0);
    EXPECT_TRUE(result.refused.empty());

    // Some of them changed: those alone are written, in archive order among the others.
    Names changed;
    for (int i = 0; i < 300; i += 7) {
        sandbox.WriteFile(restore + "Много\\" + std::to_string(i) + ".txt", "изменён");
        changed.push_back(std::to_string(i) + ".txt");
    }
    placement = {};
    progress.clear();
    bytes = 0;
    UnpackArchive(archive, "", restore, ui, options);
    EXPECT_EQ(Announced(placement), changed);
    EXPECT_EQ(progress, everyEntry);
    EXPECT_EQ(bytes, total);
    EXPECT_EQ(sandbox.ReadFile(restore + "Много\\7.txt"), "7");
    EXPECT_EQ(MarkOf(sandbox.Host(restore + "Много\\8.txt")), marks["Много/8.txt"]);
    EXPECT_TRUE(ui.fileErrors.empty());
    ExpectNoTemporaryFiles();
}

TEST_F(ZipUnpackTest, AWrongPasswordIsFoundOutAlsoWhenEveryFileHoldsItsEntryAlready) {
    const std::string archive =
        MakeArchive({{"a.txt", test::TextBytes(3000, 1)}, {"b.txt", "B"}, {"c.txt", "C"}}, "right");
    UnpackArchive(archive, "right", restore, ui);
    const FileMark a = MarkOf(sandbox.Host(restore + "a.txt"));
    CheckingPlacement placement;
    UnpackOptions options;
    options.placement = &placement;

    UnpackArchive(archive, "right", restore, ui, options);
    EXPECT_TRUE(ui.passwordPrompts.empty());
    EXPECT_EQ(placement.log, Names{});

    // One that passes the one-byte check: the first entry is decrypted all the same, and its
    // CRC finds the password out as when the file is written; nothing is written.
    ui.passwordAnswers = {"right"};
    const std::string wrong = WrongPasswordPassingTheCheck(sandbox.Host(archive), "right");
    EXPECT_EQ(UnpackArchive(archive, wrong, restore, ui, options).entriesSkipped, 0);
    EXPECT_EQ(ui.passwordPrompts, Names{"a.txt"});
    EXPECT_EQ(placement.log, Names{});
    EXPECT_EQ(MarkOf(sandbox.Host(restore + "a.txt")), a);
    EXPECT_TRUE(ui.unscripted.empty());
}

TEST_F(ZipUnpackTest, AFileThatDiffersInAnyWayOrIsNoPlainFileOfTheUsersIsWrittenAgain) {
    const std::string content = test::TextBytes(5000, 3);
    const std::string archive = MakeArchive({{"f.txt", content}, {"пустой.txt", ""}});
    const std::string lookalike = sandbox.WriteFile("E:\\копия.txt", content);
    // New bytes, the time put back.
    const auto rewrite = [](const std::string& host, const std::string& bytes) {
        const std::int64_t time = test::Modified(host);
        test::WriteHost(host, bytes);
        test::SetModified(host, time);
    };
    std::string oneByteChanged = content;
    oneByteChanged[2500] ^= 1;
    struct Case {
        const char* name;
        std::function<void(const std::string& host)> change;
        bool anotherAccounts = false;
        bool empty = false; // the case is made of the empty entry
        // Without the record: the file itself is as it was, and the record would vouch for
        // it without reading it.
        bool unrecorded = false;
    };
    const Case cases[] = {
        {"one byte changed", [&](const std::string& h) { rewrite(h, oneByteChanged); }},
        {"another time", [](const std::string& h) { test::SetModified(h, test::Modified(h) + 2); }},
        {"other permissions", [](const std::string& h) { ASSERT_EQ(chmod(h.c_str(), 0600), 0); }},
        {"longer", [&](const std::string& h) { rewrite(h, content + "x"); }},
        {"shorter", [&](const std::string& h) { rewrite(h, content.substr(1)); }},
        {"a link to a file that holds it",
         [&](const std::string& h) {
             test::SetModified(lookalike, test::Modified(h));
             ASSERT_EQ(chmod(lookalike.c_str(), ModeOf(h)), 0);
             fs::remove(h);
             fs::create_symlink(lookalike, h);
         }},
        {"a pipe",
         [](const std::string& h) {
             fs::remove(h);
             ASSERT_EQ(mkfifo(h.c_str(), 0644), 0);
         },
         false, true},
        {"another account's", [](const std::string& h) { test::OtherAccount::Owns(h); }, true},
        {"unreadable",
         [](const std::string& h) {
             platform::SetFileFaultForTesting(
                 [h](platform::FileOperation operation, const std::string& host) {
                     return operation == platform::FileOperation::Read && host == h ? EIO : 0;
                 });
         },
         false, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "D:\\cases\\" + std::to_string(n++) + "\\";
        // With the record of the first unpack, as the next Synchronize has it: a file
        // changed in any way since is not taken for unchanged on its word either.
        zip::RestoredFiles first;
        UnpackOptions firstOptions;
        firstOptions.restored = &first;
        UnpackArchive(archive, "", folder, ui, firstOptions);
        first.StampPlaced();
        zip::RestoredFiles record = zip::RestoredFiles::Parse(first.Format());
        const std::string name = c.empty ? "пустой.txt" : "f.txt";
        const std::string host = sandbox.Host(folder + name);
        const std::int64_t time = test::Modified(host);
        const std::uint32_t mode = ModeOf(host);
        c.change(host);
        CheckingPlacement placement;
        UnpackOptions options;
        options.placement = &placement;
        options.restored = c.unrecorded ? nullptr : &record;
        {
            std::optional<OtherAccount> other;
            if (c.anotherAccounts)
                other.emplace();
            UnpackArchive(archive, "", folder, ui, options);
        }
        platform::SetFileFaultForTesting({});
        EXPECT_EQ(Announced(placement), Names{name});
        struct stat info {};
        ASSERT_EQ(lstat(host.c_str(), &info), 0);
        ASSERT_TRUE(S_ISREG(info.st_mode)); // before it is read
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mtime, time);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_TRUE(test::ReadHost(host) == (c.empty ? "" : content));
    }
    EXPECT_TRUE(test::ReadHost(lookalike) == content);
    EXPECT_TRUE(ui.fileErrors.empty());
    ExpectNoTemporaryFiles();
}

TEST_F(ZipUnpackTest, WithTheRecordOfTheLastUnpackFilesLeftAsTheyWereAreNotEvenRead) {
    constexpr std::size_t kBig = 2 << 20;
    std::vector<Item> items = {{"большой.bin", test::NoiseBytes(kBig, 4)},
                               {"a.txt", test::TextBytes(3000, 1)}};
    for (int i = 0; i < 300; ++i) // more than one batch
        items.push_back({"Много/" + std::to_string(i) + ".txt", std::to_string(i)});
    entryTime = 1'700'000'000;
    zip::RestoredFiles first;
    UnpackOptions options;
    options.restored = &first;
    UnpackArchive(MakeArchive(items), "", restore, ui, options);
    first.StampPlaced();
    std::map<std::string, FileMark> marks;
    for (const Item& item : items)
        marks[item.name] = MarkOf(sandbox.Host(Below(restore, item.name)));

    // The next run, with the record as it was written.
    zip::RestoredFiles record = zip::RestoredFiles::Parse(first.Format());
    CheckingPlacement placement;
    std::uint64_t bytes = 0;
    int handled = 0;
    options.placement = &placement;
    options.restored = &record;
    options.onBytes = [&](std::uint64_t more) { bytes += more; };
    options.progress = [&](int n) { handled = n; };
    std::uint64_t read = test::BytesReadSoFar();
    UnpackArchive("C:\\in.zip", "", restore, ui, options);
    EXPECT_LT(test::BytesReadSoFar() - read, kBig / 4); // the archive's directory, not the files
    EXPECT_EQ(placement.log, Names{});
    for (const Item& item : items)
        EXPECT_EQ(MarkOf(sandbox.Host(Below(restore, item.name))), marks[item.name]) << item.name;
    EXPECT_EQ(handled, static_cast<int>(items.size()));
    std::uint64_t total = 0;
    for (const Item& item : items)
        total += item.content.size();
    EXPECT_EQ(bytes, total); // as if written
    EXPECT_FALSE(record.Changed());

    // A file touched in any way (here its mode set to what it was) is read again, left as it
    // is when it holds its entry, and recorded again.
    const std::string big = sandbox.Host(restore + "большой.bin");
    ASSERT_EQ(chmod(big.c_str(), ModeOf(big)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // as between two runs
    zip::RestoredFiles touched = zip::RestoredFiles::Parse(record.Format());
    options.restored = &touched;
    read = test::BytesReadSoFar();
    UnpackArchive("C:\\in.zip", "", restore, ui, options);
    EXPECT_GE(test::BytesReadSoFar() - read, kBig);
    EXPECT_EQ(placement.log, Names{});
    EXPECT_TRUE(touched.Changed());
    zip::RestoredFiles relearnt = zip::RestoredFiles::Parse(touched.Format());
    options.restored = &relearnt;
    read = test::BytesReadSoFar();
    UnpackArchive("C:\\in.zip", "", restore, ui, options);
    EXPECT_LT(test::BytesReadSoFar() - read, kBig / 4);

    // An entry that changed in the archive, of the same size and time, while its file did
    // not: the record speaks of other content, and the file is written.
    items[1].content = test::TextBytes(3000, 9);
    UnpackArchive(MakeArchive(items), "", restore, ui, options);
    EXPECT_EQ(Announced(placement), Names{"a.txt"});
    EXPECT_TRUE(Restored("a.txt") == items[1].content);
    EXPECT_TRUE(ui.fileErrors.empty());
    ExpectNoTemporaryFiles();
}

// Makes the AES entry of a one-entry archive one of the AE-1 kind, which keeps the CRC of
// its content in the directory (as some tools write them).
void MakeAe1(const std::string& host, const std::string& content) {
    std::string bytes = test::ReadHost(host);
    const std::size_t at = bytes.find(std::string("PK\1\2", 4));
    const std::size_t extra = bytes.find(std::string("\x01\x99\x07\x00", 4), at);
    ASSERT_NE(extra, std::string::npos);
    bytes[extra + 4] = 1;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const unsigned char*>(content.data()), content.size()));
    for (int i = 0; i < 4; ++i)
        bytes[at + 16 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    test::WriteHost(host, bytes);
}

TEST_F(ZipUnpackTest, AnAesEntryIsWrittenEveryTime) {
    // AE-2 stores no CRC to compare a file with; AE-1 stores one, but the content of an AES
    // entry is vouched for by its authentication code, which only reading it checks.
    const std::string content = test::TextBytes(3000, 1);
    for (const bool ae1 : {false, true}) {
        SCOPED_TRACE(ae1 ? "AE-1" : "AE-2");
        const std::string archive =
            MakeArchive({{"a.txt", content}}, "right", zip::EncryptionMethod::Aes256);
        if (ae1)
            MakeAe1(sandbox.Host(archive), content);
        UnpackArchive(archive, "right", restore, ui);
        EXPECT_TRUE(Restored("a.txt") == content);
        const FileMark before = MarkOf(sandbox.Host(restore + "a.txt"));
        CheckingPlacement placement;
        UnpackOptions options;
        options.placement = &placement;
        UnpackArchive(archive, "right", restore, ui, options);
        EXPECT_EQ(Announced(placement), Names{"a.txt"});
        EXPECT_NE(MarkOf(sandbox.Host(restore + "a.txt")), before);
        EXPECT_TRUE(Restored("a.txt") == content);
    }
}

} // namespace
} // namespace kortel
