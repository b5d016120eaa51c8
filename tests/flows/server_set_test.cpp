/*
 * Runs Save and Synchronize against a loopback FTP server and compares the set in the workspace
 * folder with the set in the server folder, by name and by content. Members share one prefix,
 * spelled differently on the two sides, so server names are converted back before comparing.
 * Several tests begin with a successful Save, then change the sources, the folders or the server's
 * behaviour and run a command again. What they check is that a set is replaced as a whole or left
 * as it was, and that other users' sets and unrelated files stay untouched.
 */
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "flows/Save.h"
#include "flows/Synchronize.h"
#include "flows/TransferNames.h"
#include "platform/Paths.h"
#include "remote/NameForms.h"
#include "settings/SettingsFiles.h"
#include "support/FtpServer.h"
#include "support/HttpServer.h"

namespace kortel {
namespace {

using test::Fields;
using test::FlowTest;
using test::FtpServer;
using test::kWorkspace;
using Names = std::vector<std::string>;

// Ends in a backslash so that names can be appended directly. The configuration's "\Проект" refers
// to a folder below it.
const std::string kMyDocuments = "C:\\home\\user\\Documents\\";
// The set prefix and configuration as the server stores them.
const std::string kServerPrefix = ServerFormOfName("Работа_Иван_");
// Carries no user name, so it does not begin with the set prefix, and ServerSet() leaves it out.
const std::string kServerConfiguration = ServerFormOfName("Работа") + ".conf";

// The two sources lead to a set of four members: DirMyDoc.zip for the folder, Files_C.zip for the
// single file, Files.ini and SetIndex.idx. With the configuration that makes five files on the
// server, and the counts in the tests rest on this.
class ServerSetTest : public FlowTest {
protected:
    ServerSetTest() {
        state.settings = server.Settings("kortel");
        state.settings.dirsave = kWorkspace;
        state.startFlags = {true, true};
        sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "план");
        sandbox.WriteFile("C:\\one.txt", "1");
        state.configuration = Fields(
            {{&Configuration::dirmydoc, "\\Проект"}, {&Configuration::files, "C:\\one.txt"}});
        sandbox.MakeFolder(kWorkspace);
        WriteConfigurationFile(kWorkspace, "Работа", state.configuration);
    }

    // The file names in the server folder, sorted.
    Names OnServer() const {
        // Reads the server's folder on the host's disk instead of over FTP, so it works even while
        // a rule makes the server drop connections. The iterator gives no fixed order, hence the
        // sort; a missing folder throws.
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(server.HostPathOf("/kortel")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every file of the set (workspace or server) with its bytes.
    std::map<std::string, std::string> LocalSet() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : FilesIn(kWorkspace))
            if (name.rfind(test::kSetPrefix, 0) == 0)
                files[name] = sandbox.ReadFile(kWorkspace + name);
        return files;
    }
    std::map<std::string, std::string> ServerSet() const {
        std::map<std::string, std::string> files;
        // The keys are turned back into local names, so the result can be compared directly with
        // LocalSet().
        for (const std::string& name : OnServer())
            if (name.rfind(kServerPrefix, 0) == 0)
                files[LocalFormOfName(name)] = server.ReadFile("/kortel/" + name);
        return files;
    }

    void RunSave() {
        // A fresh interface also discards a hook or messages from an earlier run.
        ui = {};
        Save(state, ui);
    }

    FtpServer server;
};

TEST_F(ServerSetTest, SaveReplacesTheSetOnTheServerUnderTheServerForms) {
    server.MakeFolder("/kortel");
    // Three of the old files belong to this set and must go: an archive the configuration no
    // longer yields, a member under its unconverted local name, and a partial upload. The other
    // user's member, that user's partial upload and readme.txt must survive.
    const std::string otherSet = ServerFormOfName("Работа_Пётр_") + "DirMyDoc.zip";
    for (const std::string& name :
         {kServerPrefix + "DirAll_Q.zip", std::string("Работа_Иван_DirMyDoc.zip"), otherSet,
          PartialName(kServerPrefix + "Files.ini"), PartialName(otherSet),
          std::string("readme.txt")})
        server.WriteFile("/kortel/" + name, "old");

    RunSave();

    EXPECT_EQ(ui.messages, Names{"all ok"});
    Names expected{kServerPrefix + "DirMyDoc.zip",
                   kServerPrefix + "Files.ini",
                   kServerPrefix + "Files_C.zip",
                   kServerPrefix + "SetIndex.idx",
                   otherSet,
                   PartialName(otherSet),
                   kServerConfiguration,
                   "readme.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(OnServer(), expected);
    EXPECT_EQ(ServerSet(), LocalSet());
    EXPECT_EQ(server.ReadFile("/kortel/" + kServerConfiguration),
              sandbox.ReadFile(kWorkspace + "Работа.conf"));

    // One status per member, in the order the workspace folder lists them, the index last.
    Names sending(std::find(ui.statuses.begin(), ui.statuses.end(), "Соединение с сервером "),
                  ui.statuses.end());
    ASSERT_EQ(sending.size(), 6u);
    EXPECT_EQ(sending.back(), "Жду нажатия клавиши");
    EXPECT_EQ(sending[4], "Сохранение файла Работа_Иван_SetIndex.idx на сервере");
    // The three members before the index may come in any folder order, so only they are sorted.
    // The index and the closing status keep their places and are checked there.
    std::sort(sending.begin() + 1, sending.end() - 2);
    EXPECT_EQ(
        sending,
        (Names{"Соединение с сервером ", "Сохранение файла Работа_Иван_DirMyDoc.zip на сервере",
               "Сохранение файла Работа_Иван_Files.ini на сервере",
               "Сохранение файла Работа_Иван_Files_C.zip на сервере",
               "Сохранение файла Работа_Иван_SetIndex.idx на сервере", "Жду нажатия клавиши"}));
    // The packing and the uploads on one bar, full at the end.
    EXPECT_TRUE(ui.OneBarMovingForward()) << ::testing::PrintToString(ui.progressPositions);
    EXPECT_EQ(ui.LastProgressPosition(), ui.LastProgressRange());
}

TEST_F(ServerSetTest, SaveCreatesTheServerFolderAndRenamesOverOldFilesWhereTheServerRefuses) {
    // The server folder does not exist yet, so this first Save has to create it.
    RunSave();
    EXPECT_EQ(ui.messages, Names{"all ok"});
    ASSERT_TRUE(server.Exists("/kortel/" + kServerPrefix + "DirMyDoc.zip"));

    // From here the server rejects a rename whose target exists, which is the situation of every
    // member on a second Save. The changed source makes sure that new content has to arrive.
    server.RefuseRenameOntoExisting();
    sandbox.WriteFile("C:\\one.txt", "2");
    RunSave();
    EXPECT_EQ(ui.messages, Names{"all ok"});
    EXPECT_EQ(ServerSet(), LocalSet());
    // Four members and the configuration: no partial or set-aside file is left behind.
    EXPECT_EQ(OnServer().size(), 5u);
}

TEST_F(ServerSetTest, AnUnreachableServerLeavesTheLocalSetComplete) {
    {
        test::HttpServer gone; // a port where nobody answers any more
        state.settings.server = "127.0.0.1:" + std::to_string(gone.Port());
    }
    RunSave();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Не могу соединится с сервером\n", 0), 0u) << ui.messages[0];
    EXPECT_EQ(ui.LastStatus(), "Соединение с сервером ");
    // The set is packed before the connection is tried, so all four members are in the workspace
    // although none was sent.
    EXPECT_EQ(LocalSet().size(), 4u);
}

TEST_F(ServerSetTest, AConnectionCutDuringTheUploadsLeavesThePreviousSetOnTheServer) {
    RunSave();
    const auto previous = ServerSet();
    const Names previousNames = OnServer();
    sandbox.WriteFile("C:\\one.txt", "новое");
    // With both sources changed, the new set differs from the one on the server, and a partly
    // replaced set would show in the comparison.
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "новое");

    // From the second upload on, the server drops every transfer.
    ui = {};
    int uploads = 0;
    std::string lastCounted;
    // The hook runs many times during one upload, so a status text counts only when it differs
    // from the last one counted; each names its file. At the second text the rule is set, and STOR
    // is dropped from then on.
    ui.onProcessMessages = [&] {
        const std::string status = ui.LastStatus();
        if (status.rfind("Сохранение файла", 0) != 0 || status == lastCounted)
            return;
        lastCounted = status;
        if (++uploads == 2)
            server.DropConnectionOn("STOR");
    };
    Save(state, ui);

    // The first refused upload ends the sending.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].rfind("Ошибка сохранения файла в интернете Работа_Иван_", 0), 0u);
    EXPECT_EQ(ui.messages[1], "Набор на сервере не заменён: не все файлы удалось сохранить");
    EXPECT_EQ(uploads, 2);
    // The upload before the cut must not show under its final name either: the old set is
    // unchanged both in names and in bytes.
    EXPECT_EQ(ServerSet(), previous);
    EXPECT_EQ(OnServer(), previousNames); // no partial file stays
    EXPECT_NE(ServerSet(), LocalSet());

    // The next Save, with the server well again, replaces it.
    server.ClearRules();
    RunSave();
    EXPECT_EQ(ui.messages, Names{"all ok"});
    EXPECT_EQ(ServerSet(), LocalSet());
}

TEST_F(ServerSetTest, SynchronizeFetchesOnlyTheSetAndReplacesTheLocalCopy) {
    RunSave();
    const auto saved = LocalSet();
    const std::string otherSet = ServerFormOfName("Работа_Пётр_") + "DirMyDoc.zip";
    server.WriteFile("/kortel/" + otherSet, "other");
    sandbox.WriteFile(Member("DirAll_Q.zip"), "stale");
    // An old member spelled in other letter case is replaced, not kept beside the new one.
    ::unlink(sandbox.Host(Member("DirMyDoc.zip")).c_str());
    sandbox.WriteFile(kWorkspace + "работа_иван_dirmydoc.zip", "damaged");
    sandbox.WriteFile(kWorkspace + PartialName("Работа_Иван_Files.ini"), "left over");
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "изменён");

    ui = {};
    Synchronize(state, ui);

    EXPECT_EQ(ui.messages, Names{"Все синхронизировано"});
    EXPECT_EQ(LocalSet(), saved);
    // One more than the set: the stale archive, the leftover partial file and the other user's
    // member would each raise the count.
    EXPECT_EQ(FilesIn(kWorkspace).size(), saved.size() + 1); // and Работа.conf
    EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "план");
    // Skips the first status and takes the next five. The index, which Save sends last, is fetched
    // first.
    EXPECT_EQ(Names(ui.statuses.begin() + 1, ui.statuses.begin() + 6),
              (Names{"Соеденяюсь с сервером ", "Копирую файл Работа_Иван_SetIndex.idx",
                     "Копирую файл Работа_Иван_DirMyDoc.zip", "Копирую файл Работа_Иван_Files.ini",
                     "Копирую файл Работа_Иван_Files_C.zip"}));
    EXPECT_TRUE(ui.OneBarMovingForward()) << ::testing::PrintToString(ui.progressPositions);
    EXPECT_EQ(ui.LastProgressPosition(), ui.LastProgressRange());
}

TEST_F(ServerSetTest, WhenTheServerCannotGiveTheWholeSetTheLocalSetStaysAsItWas) {
    RunSave();
    const auto saved = LocalSet();
    sandbox.WriteFile(kMyDocuments + "Проект\\план.txt", "изменён");
    const std::string err100 = "Не могу соединится с сервером или там нет файлов (err100)";
    // The second case has no cause below its message, because the connection and the folder were
    // both fine and only the members are missing. In the third, listing still works and the first
    // RETR fails, so the message names the index alone.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    } cases[] = {
        {"no server folder", [&] { state.settings.serverdir = "нет"; },
         err100 + "\nFTP-сервер " + server.Address() +
             " не открыл папку /нет: 550 No such file or directory."},
        {"no member in it",
         [&] {
             server.MakeFolder("/пусто");
             server.WriteFile("/пусто/readme.txt", "x");
             state.settings.serverdir = "пусто";
         },
         err100},
        {"downloads fail", [&] { server.DropConnectionOn("RETR"); },
         "Не удалось скачать с сервера: Работа_Иван_SetIndex.idx\nFTP-сервер " + server.Address() +
             " (RETR): сервер закрыл соединение\nФайлы на этом компьютере не изменены"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous case arranged, so that each one starts from a working server
        // and the right folder.
        state.settings.serverdir = "kortel";
        server.ClearRules();
        c.arrange();
        ui = {};
        Synchronize(state, ui);
        EXPECT_EQ(ui.messages, Names{c.message});
        EXPECT_EQ(LocalSet(), saved);
        EXPECT_EQ(FilesIn(kWorkspace).size(), saved.size() + 1);
        // The edited document is still there, so nothing was unpacked over the user's files.
        EXPECT_EQ(sandbox.ReadFile(kMyDocuments + "Проект\\план.txt"), "изменён");
    }
}

} // namespace
} // namespace kortel
