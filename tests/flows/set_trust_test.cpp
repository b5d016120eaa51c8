// Synchronize as a hostile server, a cut connection and a damaged or planted archive would
// try it: it takes only a whole set that its index vouches for, writes only where the
// configuration on this computer says, and never fills a disk part way.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "archive/ArchivePacking.h"
#include "flows/RestoreRules.h"
#include "flows/Save.h"
#include "flows/Synchronize.h"
#include "flows/TransferNames.h"
#include "platform/FreeSpace.h"
#include "remote/NameForms.h"
#include "settings/SettingsFiles.h"
#include "support/FtpServer.h"

namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using test::FtpServer;
using test::kSetPrefix;
using test::kWorkspace;
using Names = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

const std::string kMyDocuments = "C:\\home\\user\\Documents\\";
const std::string kFilesUnchangedLine = "\nФайлы на этом компьютере не изменены";

class SetTrustTest : public FlowTest {
protected:
    SetTrustTest() {
        state.settings = server.Settings("kortel");
        state.settings.dirsave = kWorkspace;
        state.startFlags = {true, true};
        sandbox.WriteFile("D:\\Данные\\a.txt", "данные");
        sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план");
        state.configuration =
            Fields({{&Configuration::dirmydoc, "\\Проект"}, {&Configuration::dirdr, "D:\\Данные"}});
        sandbox.MakeFolder(kWorkspace);
        WriteConfigurationFile(kWorkspace, "Работа", state.configuration);
    }
    ~SetTrustTest() override { platform::SetRoomForTesting({}); }

    // Saves online and expects it to end well; the user's files then change here, so that
    // a Synchronize that restored anything would show.
    void SaveThenChangeHere() {
        ui = {};
        ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded) << ui.log.back();
        sandbox.WriteFile("D:\\Данные\\a.txt", "изменён здесь");
        sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "изменён здесь");
    }

    // The set here is no longer whole by its own index (its index is gone), so that a
    // Synchronize fetches every member, as on a computer that never had the set.
    void FetchEverythingNextTime() {
        std::filesystem::remove(sandbox.Host(Member("SetIndex.idx")));
    }

    CommandOutcome Sync(ChangedSetChoice choice = ChangedSetChoice::Refuse) {
        ui = {};
        return Synchronize(state, ui, {choice});
    }

    // A member of the set on the server (by its local name after the set prefix).
    static std::string OnServer(const std::string& member) {
        return "/kortel/" + ServerFormOfName(kSetPrefix + member);
    }

    // The files of the set in the workspace folder with their bytes.
    Files LocalSet() const {
        Files files;
        for (const std::string& name : FilesIn(kWorkspace))
            if (name.rfind(kSetPrefix, 0) == 0)
                files[name] = sandbox.ReadFile(kWorkspace + name);
        return files;
    }

    bool HereUnchanged() const {
        return sandbox.ReadFile("D:\\Данные\\a.txt") == "изменён здесь" &&
               sandbox.ReadFile(kMyDocuments + "Проект\\план.txt") == "изменён здесь";
    }

    // An archive of files given as {entry name, bytes}, packed as Save packs (logical path
    // of the archive; the files go through a scratch folder on C:).
    void MakeArchive(const std::string& archive, const std::map<std::string, std::string>& entries,
                     const std::string& password) {
        std::vector<std::string> files;
        for (const auto& [name, bytes] : entries) {
            std::string logical = "C:\\scratch\\" + name;
            std::replace(logical.begin(), logical.end(), '/', '\\');
            sandbox.WriteFile(logical, bytes);
            files.push_back(logical);
        }
        test::ScriptedUserInterface quiet;
        PackArchive(archive, password, files, "C:\\scratch\\", quiet);
    }

    FtpServer server;
};

TEST_F(SetTrustTest, AForgedManifestAndArchiveOnTheServerWriteNothingOutsideTheConfiguration) {
    sandbox.WriteFile("C:\\home\\user\\.bashrc", "мой .bashrc");
    SaveThenChangeHere();
    FetchEverythingNextTime();
    const Files saved = LocalSet();
    // The server (or anyone on the way of a plain connection) adds drive C to the manifest
    // and an archive for it that would write the user's start-up files.
    server.WriteFile(OnServer("DirAll.ini"), "D\r\nC\r\n");
    MakeArchive("C:\\forged.zip", {{"home/user/.bashrc", "rm -rf ~"}}, "");
    server.WriteFile(OnServer("DirAll_C.zip"), sandbox.ReadFile("C:\\forged.zip"));

    // The index does not vouch for them: refused, nothing fetched into the set.
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_EQ(ui.messages, Names{"Набор на сервере неполон или изменён: Работа_Иван_DirAll.ini, "
                                 "Работа_Иван_DirAll_C.zip" +
                                 kFilesUnchangedLine});
    EXPECT_EQ(LocalSet(), saved);
    EXPECT_TRUE(HereUnchanged());

    // The windows ask, No being the default; a user who takes the set all the same still
    // gets nothing written outside what the configuration here names.
    EXPECT_EQ(Sync(ChangedSetChoice::Ask), CommandOutcome::Failed);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ui.questions[0].find("Взять набор всё равно?"), std::string::npos);
    EXPECT_TRUE(HereUnchanged());
    test::ScriptedUserInterface answering;
    answering.questionAnswers = {true};
    EXPECT_EQ(Synchronize(state, answering, {ChangedSetChoice::Ask}), CommandOutcome::Failed);
    EXPECT_EQ(sandbox.ReadFile("C:\\home\\user\\.bashrc"), "мой .bashrc");
    EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "данные");
    ASSERT_EQ(answering.messages.size(), 1u);
    EXPECT_EQ(answering.messages[0],
              "Все синхронизировано\nНе восстановлено файлов: 1\nDirAll_C.zip: 1 — " +
                  std::string(kArchiveNotInConfiguration));

    // The same set from an older installation (no index anywhere): the configuration here
    // is what stops it.
    sandbox.WriteFile("D:\\Данные\\a.txt", "изменён здесь");
    server.WriteFile(OnServer("SetIndex.idx"), "");
    std::filesystem::remove(server.HostPathOf(OnServer("SetIndex.idx")));
    ForgetIndexedSet(kSetPrefix);
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_EQ(sandbox.ReadFile("C:\\home\\user\\.bashrc"), "мой .bashrc");
    EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "данные");
}

TEST_F(SetTrustTest, AMemberSwappedOrDamagedOnTheServerIsRefusedWithOrWithoutAPassword) {
    for (const std::string& password : {std::string(), std::string("секрет")}) {
        SCOPED_TRACE(password);
        state.session.Password = password;
        SaveThenChangeHere();
        FetchEverythingNextTime();
        const Files saved = LocalSet();
        const std::string good = server.ReadFile(OnServer("DirMyDoc.zip"));

        // Swapped for an archive of the attacker's (without the password it cannot be
        // encrypted with it), then damaged in one byte.
        MakeArchive("C:\\other.zip", {{"Проект/план.txt", "чужой план"}}, "");
        for (const std::string& swapped :
             {sandbox.ReadFile("C:\\other.zip"),
              std::string(good).replace(good.size() / 2, 1, 1, good[good.size() / 2] ^ 0x20)}) {
            server.WriteFile(OnServer("DirMyDoc.zip"), swapped);
            EXPECT_EQ(Sync(), CommandOutcome::Failed);
            EXPECT_EQ(ui.messages,
                      Names{"Набор на сервере неполон или изменён: Работа_Иван_DirMyDoc.zip" +
                            kFilesUnchangedLine});
            EXPECT_EQ(LocalSet(), saved);
            EXPECT_TRUE(HereUnchanged());
        }

        // Taken all the same with a password: its unencrypted entries are not written.
        if (!password.empty()) {
            server.WriteFile(OnServer("DirMyDoc.zip"), sandbox.ReadFile("C:\\other.zip"));
            test::ScriptedUserInterface answering;
            answering.questionAnswers = {true};
            EXPECT_EQ(Synchronize(state, answering, {ChangedSetChoice::Ask}),
                      CommandOutcome::Failed);
            EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "изменён здесь");
            ASSERT_FALSE(answering.messages.empty());
            EXPECT_NE(answering.messages.back().find(kNotEncrypted), std::string::npos)
                << answering.messages.back();
        }
        server.WriteFile(OnServer("DirMyDoc.zip"), good);
    }
}

TEST_F(SetTrustTest, APasswordThatDoesNotOpenTheIndexIsToldBeforeAnythingIsFetched) {
    state.session.Password = "секрет";
    SaveThenChangeHere();
    const Files saved = LocalSet();
    state.session.Password = "другой";
    server.ClearCommands();
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_EQ(ui.messages, Names{"Неверный пароль: он не подходит к описи набора на сервере" +
                                 kFilesUnchangedLine});
    EXPECT_TRUE(ui.passwordPrompts.empty());
    const Names commands = server.Commands();
    const auto retrieved = std::count_if(commands.begin(), commands.end(), [](const auto& line) {
        return line.find(" RETR ") != std::string::npos;
    });
    EXPECT_EQ(retrieved, 1); // the index alone
    EXPECT_EQ(LocalSet(), saved);
    EXPECT_TRUE(HereUnchanged());
}

TEST_F(SetTrustTest, AnIndexRemovedAfterAnIndexedSynchronizeIsTakenForTampering) {
    SaveThenChangeHere();
    ForgetIndexedSet(kSetPrefix); // as on another computer that never saved this set
    ASSERT_EQ(Sync(), CommandOutcome::Succeeded) << ui.messages.back();
    EXPECT_TRUE(HasSeenIndexedSet(kSetPrefix));

    sandbox.WriteFile("D:\\Данные\\a.txt", "изменён здесь");
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "изменён здесь");
    std::filesystem::remove(server.HostPathOf(OnServer("SetIndex.idx")));
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_EQ(ui.messages,
              Names{"Набор на сервере неполон или изменён: Работа_Иван_SetIndex.idx (нет описи "
                    "набора)" +
                    kFilesUnchangedLine});
    EXPECT_TRUE(HereUnchanged());

    // Offline too: the local set without its index is refused.
    std::filesystem::remove(sandbox.Host(Member("SetIndex.idx")));
    state.startFlags.kortel = false;
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_TRUE(HereUnchanged());
}

TEST_F(SetTrustTest, ASaveWhoseRenamesAreRefusedFromTheThirdOnNeverGivesAMix) {
    SaveThenChangeHere();
    const Files first = LocalSet();
    sandbox.WriteFile("D:\\Данные\\b.txt", "новый");

    // The server refuses every rename from the third on (the old member it is asked to
    // delete first goes, as a server would let it).
    server.ReplyTo("RNTO", "550 Rename refused.", 3);
    ui = {};
    EXPECT_EQ(Save(state, ui), CommandOutcome::Failed);
    const Files second = LocalSet();
    ASSERT_NE(second, first);

    // Whatever the server holds now, a Synchronize never restores it.
    sandbox.WriteFile("D:\\Данные\\a.txt", "изменён здесь");
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "изменён здесь");
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Набор на сервере неполон или изменён: ", 0), 0u)
        << ui.messages[0];
    EXPECT_EQ(LocalSet(), second);
    EXPECT_TRUE(HereUnchanged());

    // With the server well again, the next Save and Synchronize go through.
    server.ClearRules();
    ui = {};
    ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded);
    EXPECT_EQ(Sync(), CommandOutcome::Succeeded) << ui.messages.back();
    EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\b.txt"), "новый");
}

TEST_F(SetTrustTest, AnUploadTheServerRefusesEndsTheSendingWithItsReply) {
    SaveThenChangeHere();
    server.ClearCommands();
    server.ReplyTo("STOR", "553 Could not create file.", 2);
    ui = {};
    EXPECT_EQ(Save(state, ui), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[0].find("553 Could not create file."), std::string::npos)
        << ui.messages[0];
    EXPECT_EQ(ui.messages[1], "Набор на сервере не заменён: не все файлы удалось сохранить");
    const Names commands = server.Commands();
    EXPECT_EQ(
        std::count_if(commands.begin(), commands.end(),
                      [](const auto& line) { return line.find(" STOR ") != std::string::npos; }),
        2);
}

TEST_F(SetTrustTest, AMemberDamagedOnTheWayLeavesTheLocalSetAsItWas) {
    SaveThenChangeHere();
    FetchEverythingNextTime();
    const Files saved = LocalSet();
    server.DamageOnTheWay(ServerFormOfName(kSetPrefix + "DirAll_D.zip"));
    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_EQ(ui.messages, Names{"Набор на сервере неполон или изменён: Работа_Иван_DirAll_D.zip" +
                                 kFilesUnchangedLine});
    EXPECT_EQ(LocalSet(), saved);
    EXPECT_TRUE(HereUnchanged());
}

TEST_F(SetTrustTest, OfflineTheLocalSetIsHeldAgainstItsIndex) {
    state.startFlags = {false, false};
    SaveThenChangeHere();
    const std::string good = sandbox.ReadFile(Member("DirAll_D.zip"));
    MakeArchive("C:\\other.zip", {{"Данные/a.txt", "чужое"}}, "");
    sandbox.WriteFile(Member("DirAll_D.zip"), sandbox.ReadFile("C:\\other.zip"));

    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    EXPECT_EQ(ui.messages, Names{"Набор на этом компьютере неполон или изменён: "
                                 "Работа_Иван_DirAll_D.zip" +
                                 kFilesUnchangedLine});
    EXPECT_TRUE(HereUnchanged());

    // Taken all the same: restored, and its index is made anew from the files, so that the
    // next run asks nothing.
    test::ScriptedUserInterface answering;
    answering.questionAnswers = {true};
    EXPECT_EQ(Synchronize(state, answering, {ChangedSetChoice::Ask}), CommandOutcome::Succeeded);
    EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "чужое");
    EXPECT_EQ(Sync(ChangedSetChoice::Ask), CommandOutcome::Succeeded);
    EXPECT_TRUE(ui.questions.empty());
}

TEST_F(SetTrustTest, AnArchiveWhoseEntriesShareTheirDataIsNotUnpacked) {
    state.startFlags = {false, false};
    SaveThenChangeHere();
    AsOlderInstallationsSet();
    // Twenty entries over one stream of a megabyte of zeros, made with Python.
    const std::string script = R"(
import io, struct, sys, zipfile
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('Проект/0.txt', b'\0' * 1000000)
data = buf.getvalue()
end = data.rfind(b'PK\x05\x06')
size, offset = struct.unpack('<II', data[end + 12:end + 20])
record = data[offset:offset + size]
n = struct.unpack('<H', record[28:30])[0]
records = []
for i in range(20):
    name = ('Проект/%d.txt' % i).encode()
    records.append(record[:28] + struct.pack('<H', len(name)) + record[30:46] + name + record[46 + n:])
directory = b''.join(records)
sys.stdout.buffer.write(data[:offset] + directory + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 20,
                        20, len(directory), offset, 0))
)";
    sandbox.WriteFile("C:\\bomb.py", script);
    const auto made =
        test::RunCommand("python3 " + test::ShellQuote(sandbox.Host("C:\\bomb.py")) + " > " +
                         test::ShellQuote(sandbox.Host(Member("DirMyDoc.zip"))));
    ASSERT_EQ(made.exitCode, 0) << made.output;

    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Синхронизировано не всё:\nDirMyDoc.zip: ", 0), 0u)
        << ui.messages[0];
    EXPECT_EQ(FilesIn(kMyDocuments + "Проект\\"), Names{"план.txt"});
    EXPECT_EQ(sandbox.ReadFile("D:\\Данные\\a.txt"), "данные"); // the other archive came back
}

TEST_F(SetTrustTest, ARunThatCannotFitIsRefusedBeforeAnythingIsWritten) {
    state.startFlags = {false, false};
    sandbox.WriteFile("D:\\Данные\\большой.bin", test::NoiseBytes(300000, 5));
    SaveThenChangeHere();
    std::filesystem::remove(sandbox.Host("D:\\Данные\\большой.bin"));
    platform::SetRoomForTesting([](const platform::FileSystemRoom&) { return 100000; });

    EXPECT_EQ(Sync(), CommandOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Не хватает места на диске: для восстановления в папку ", 0), 0u)
        << ui.messages[0];
    EXPECT_NE(ui.messages[0].find("свободно 97,7 КиБ" + kFilesUnchangedLine), std::string::npos)
        << ui.messages[0];
    EXPECT_TRUE(HereUnchanged());
    EXPECT_FALSE(test::HostExists(sandbox.Host("D:\\Данные\\большой.bin")));

    platform::SetRoomForTesting([](const platform::FileSystemRoom&) { return 1u << 30; });
    EXPECT_EQ(Sync(), CommandOutcome::Succeeded);
}

TEST_F(SetTrustTest, LeftoversOfAKilledRunAreRemovedAndNeverPacked) {
    state.startFlags = {false, false};
    // The workspace inside a folder Save packs, holding what a killed run left there.
    state.settings.dirsave = kMyDocuments + "Проект\\Обмен";
    const std::string workspace = kMyDocuments + "Проект\\Обмен\\";
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string leftover = ".Работа_Иван_DirMyDoc.zip.tmp-" + std::to_string(gone) + "-3";
    const std::string living = ".a.txt.tmp-" + std::to_string(getpid()) + "-9";
    sandbox.WriteFile(workspace + leftover, "half");
    sandbox.WriteFile(workspace + PartialName("Работа_Иван_Files.ini"), "half");
    sandbox.WriteFile(workspace + living, "at work");

    ui = {};
    ASSERT_EQ(Save(state, ui), CommandOutcome::Succeeded);
    const Names files = FilesIn(workspace);
    EXPECT_EQ(std::count(files.begin(), files.end(), leftover), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), PartialName("Работа_Иван_Files.ini")), 0);
    EXPECT_EQ(std::count(files.begin(), files.end(), living), 1); // its process still runs
    for (const std::string& entry : Entries(workspace + "Работа_Иван_DirMyDoc.zip"))
        EXPECT_EQ(entry.find(".tmp-"), std::string::npos) << entry;
}

} // namespace
} // namespace kortel
