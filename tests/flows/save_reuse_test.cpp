// A Save after the first packs only what changed: an archive none of whose files changed
// stays as it is, the unchanged files' entries of another are copied as they stand, and
// nothing is copied from an archive or with a password that the previous Save did not
// leave.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "archive/ArchiveUnpacking.h"
#include "archive/ZipReader.h"
#include "flows/ArchiveEncryption.h"
#include "flows/Save.h"
#include "platform/Error.h"

namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using test::kWorkspace;
using test::ReadHost;
using test::SetModified;
using test::WriteHost;

const std::string kMember = "DirAll_D.zip";

// Each entry's bytes as they lie in the archive: local header, encryption header and data.
std::map<std::string, std::string> EntryBytes(const std::string& archiveHost) {
    const std::string bytes = ReadHost(archiveHost);
    zip::ZipReader reader(zip::MemorySource(bytes), archiveHost);
    std::map<std::string, std::string> entries;
    zip::ZipEntry entry;
    while (reader.Next(entry)) {
        const std::uint64_t end = reader.DataOffset(entry) + entry.compressedSize;
        entries[entry.name.substr(entry.name.find('/') + 1)] =
            bytes.substr(entry.localHeaderOffset, end - entry.localHeaderOffset);
    }
    return entries;
}

struct Encryption {
    const char* what;
    std::string password;
    ArchiveEncryption method;
};

void PrintTo(const Encryption& encryption, std::ostream* out) {
    *out << encryption.what;
}

class SaveReuseTest : public FlowTest, public ::testing::WithParamInterface<Encryption> {
protected:
    SaveReuseTest() {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            sandbox.WriteFile(std::string("D:\\Данные\\") + name,
                              std::string(4000, name[0]) + " " + name);
        // Settled long ago, as files are between two Saves.
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            SetModified(Source(name), 1700000000);
        state.configuration = Fields({{&Configuration::dirdr, "D:\\Данные"}});
        state.session.Password = GetParam().password;
        EXPECT_TRUE(WriteArchiveEncryption(GetParam().method));
        sandbox.MakeFolder(kWorkspace);
    }
    ~SaveReuseTest() override { WriteArchiveEncryption(ArchiveEncryption::Traditional); }

    std::string Source(const std::string& name) const {
        return sandbox.Host("D:\\Данные\\" + name);
    }
    std::string Archive() const { return sandbox.Host(Member(kMember)); }

    void SaveOk(SaveMode mode = SaveMode::ReuseUnchanged) {
        // A file is taken for unchanged only when it was seen a tick of the file system's
        // clock after its last change, as files are between one Save and the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ui = {};
        ASSERT_EQ(Save(state, ui, mode), CommandOutcome::Succeeded) << ui.log.back();
    }

    // What the archive gives back, file by file, with the password of the session.
    std::map<std::string, std::string> Restored() {
        const std::string folder = "C:\\restored";
        std::filesystem::remove_all(sandbox.Host(folder));
        sandbox.MakeFolder(folder);
        ui = {};
        UnpackArchive(Member(kMember), state.session.Password, folder, ui);
        EXPECT_TRUE(ui.unscripted.empty()) << ui.unscripted.front();
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] : test::Tree(sandbox.Host(folder)))
            files[std::filesystem::path(path).filename().string()] = bytes;
        return files;
    }

    std::map<std::string, std::string> Sources() const {
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] : test::Tree(sandbox.Host("D:\\Данные")))
            files[std::filesystem::path(path).filename().string()] = bytes;
        return files;
    }

    static ino_t Inode(const std::string& host) {
        struct stat info {};
        stat(host.c_str(), &info);
        return info.st_ino;
    }
};

INSTANTIATE_TEST_SUITE_P(Encryptions, SaveReuseTest,
                         ::testing::Values(Encryption{"plain", "", ArchiveEncryption::Traditional},
                                           Encryption{"traditional", "пароль",
                                                      ArchiveEncryption::Traditional},
                                           Encryption{"aes", "пароль", ArchiveEncryption::Aes256}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_P(SaveReuseTest, WithNothingChangedTheArchiveStaysAsItIs) {
    SaveOk();
    const std::string before = ReadHost(Archive());
    const ino_t inode = Inode(Archive());
    SaveOk();
    EXPECT_TRUE(ReadHost(Archive()) == before);
    EXPECT_EQ(Inode(Archive()), inode) << "kept, not written again";
    EXPECT_EQ(Restored(), Sources());
}

TEST_P(SaveReuseTest, OnlyTheChangedFilesArePackedAgain) {
    SaveOk();
    const auto before = EntryBytes(Archive());
    // b: new content of the same size, and a time of its own; c: only touched.
    WriteHost(Source("b.txt"), std::string(4000, 'B') + " b.txt");
    SetModified(Source("b.txt"), 1700000100);
    SetModified(Source("c.txt"), 1700000200);
    SaveOk();
    const auto after = EntryBytes(Archive());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(after.at("a.txt") == before.at("a.txt")) << "copied as it stands";
    EXPECT_TRUE(after.at("b.txt") != before.at("b.txt"));
    EXPECT_TRUE(after.at("c.txt") != before.at("c.txt")) << "another time is another entry";
    EXPECT_EQ(Restored(), Sources());
}

TEST_P(SaveReuseTest, AnArchiveOfCopiesAndNewEntriesOpensInEveryTool) {
    // 7-Zip takes only ASCII passwords for AES.
    const std::string password = GetParam().password.empty() ? "" : "Pass-1";
    const bool aes = GetParam().method == ArchiveEncryption::Aes256 && !password.empty();
    state.session.Password = password;
    SaveOk();
    WriteHost(Source("b.txt"), "короче");
    sandbox.WriteFile("D:\\Данные\\d.txt", std::string(70000, 'd'));
    SaveOk();
    const std::string archive = test::ShellQuote(Archive());
    const std::string p = test::ShellQuote(password);
    std::vector<std::string> checks = {"7z t -p" + p + " " + archive,
                                       "bsdtar -tf " + archive + " && bsdtar -xOf " + archive +
                                           (password.empty() ? "" : " --passphrase " + p) +
                                           " >/dev/null"};
    if (!aes) { // Info-ZIP and Python read the traditional encryption only
        checks.push_back("unzip -tq -P " + p + " " + archive);
        checks.push_back("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                         "z.setpassword(sys.argv[2].encode()); "
                         "sys.exit(z.testzip() is not None)' " +
                         archive + " " + p);
    }
    for (const std::string& check : checks) {
        const auto result = test::RunCommand(check);
        EXPECT_EQ(result.exitCode, 0) << check << "\n" << result.output;
    }
    EXPECT_EQ(Restored(), Sources());
}

TEST_P(SaveReuseTest, AnArchiveOfTheSameFilesComesOutByteForByteThroughTheCopies) {
    SaveOk();
    const std::string first = ReadHost(Archive());
    // A file comes and goes again: the archive in between is written with copies, and the
    // one after it from copies only.
    sandbox.WriteFile("D:\\Данные\\d.txt", "новый");
    SaveOk();
    ASSERT_TRUE(ReadHost(Archive()) != first);
    std::filesystem::remove(sandbox.Host("D:\\Данные\\d.txt"));
    SaveOk();
    EXPECT_TRUE(ReadHost(Archive()) == first);
    EXPECT_EQ(Restored(), Sources());
}

TEST_P(SaveReuseTest, AFullSaveCopiesNothing) {
    SaveOk();
    const auto before = EntryBytes(Archive());
    SaveOk(SaveMode::Full);
    if (GetParam().password.empty()) {
        EXPECT_TRUE(EntryBytes(Archive()) == before) << "the same files pack to the same bytes";
    } else {
        for (const auto& [name, bytes] : EntryBytes(Archive()))
            EXPECT_TRUE(bytes != before.at(name)) << name << ": encrypted afresh";
    }
    EXPECT_EQ(Restored(), Sources());
}

TEST_P(SaveReuseTest, AnotherPasswordOrEncryptionPacksEverythingAfresh) {
    SaveOk();
    const auto before = EntryBytes(Archive());
    const bool aes = GetParam().method == ArchiveEncryption::Aes256;
    if (GetParam().password.empty())
        state.session.Password = "новый";
    else if (aes)
        WriteArchiveEncryption(ArchiveEncryption::Traditional);
    else
        state.session.Password = "другой";
    SaveOk();
    for (const auto& [name, bytes] : EntryBytes(Archive()))
        EXPECT_TRUE(bytes != before.at(name)) << name;
    EXPECT_EQ(Restored(), Sources());
}

TEST_P(SaveReuseTest, NothingIsTakenFromAnArchiveThePreviousSaveDidNotLeave) {
    SaveOk();
    const std::string older = ReadHost(Archive());
    WriteHost(Source("a.txt"), std::string(4000, 'A') + " a.txt");
    SetModified(Source("a.txt"), 1700000300);
    SaveOk();
    // The archive is swapped for the older one (as a Synchronize, or a copy by hand, could
    // leave it) while the files stay as the record says.
    WriteHost(Archive(), older);
    SaveOk();
    EXPECT_EQ(Restored(), Sources());

    // A record that is not one of ours, or cut short, is not followed.
    SaveOk();
    const std::string records = sandbox.Host("C:\\home\\user\\.cache\\kortel\\packed");
    for (const auto& record : std::filesystem::directory_iterator(records)) {
        const std::string text = ReadHost(record.path().string());
        WriteHost(record.path().string(), text.substr(0, text.size() / 2));
    }
    WriteHost(Source("c.txt"), std::string(4000, 'C') + " c.txt");
    SetModified(Source("c.txt"), 1700000400);
    SaveOk();
    EXPECT_EQ(Restored(), Sources());
}

TEST_P(SaveReuseTest, ASaveThatFailsLeavesNothingALaterSaveWouldTrustWrongly) {
    SaveOk();
    const std::string saved = ReadHost(Archive());
    // b changes, and goes away once the files are listed, before it is read: the user gives
    // up.
    const std::string b = std::string(4000, 'B') + " b.txt";
    WriteHost(Source("b.txt"), b);
    SetModified(Source("b.txt"), 1700000500);
    ui = {};
    ui.fileErrorAnswers = {FileErrorChoice::Abort};
    ui.onProcessMessages = [this] {
        if (!ui.statuses.empty() && ui.statuses.back().starts_with("Архивация"))
            std::filesystem::remove(Source("b.txt"));
    };
    EXPECT_THROW(Save(state, ui), Error); // as the windows and the command line see it
    EXPECT_EQ(ui.fileErrors.size(), 1u);
    WriteHost(Source("b.txt"), b);
    SetModified(Source("b.txt"), 1700000500);
    EXPECT_TRUE(ReadHost(Archive()) == saved) << "the previous set stays";
    SaveOk();
    EXPECT_EQ(Restored(), Sources());
}

} // namespace
} // namespace kortel
