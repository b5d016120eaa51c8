// Listing and fetching configurations against a real FTP server on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "flows/AppState.h"
#include "flows/ServerConfigurations.h"
#include "flows/Startup.h"
#include "platform/Error.h"
#include "remote/NameForms.h"
#include "support/FtpServer.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"

namespace kortel {
namespace {

using test::FtpServer;
using test::Sandbox;
using test::ScriptedUserInterface;
using Names = std::vector<std::string>;

// Socket calls that show the program a name the server's file system cannot hold: every
// "..%" the server sends becomes "../" (same length, so replies stay whole).
class SlashInListing : public platform::SocketCalls {
public:
    ssize_t Receive(int fd, void* buffer, size_t size) override {
        const ssize_t got = SocketCalls::Receive(fd, buffer, size);
        char* bytes = static_cast<char*>(buffer);
        for (ssize_t i = 0; i + 2 < got; ++i)
            if (std::memcmp(bytes + i, "..%", 3) == 0)
                bytes[i + 2] = '/';
        return got;
    }
};

class ServerConfigurationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainWindowCreated(state);
        state.settings = server.Settings("kortel");
        state.settings.dirsave = "D:\\ws";
        sandbox.MakeFolder("D:\\ws");
    }

    void List() {
        ListServerConfigurations(
            state, ui, [this] { windows.push_back("hide settings"); },
            [this] { windows.push_back("show choice"); });
    }

    void Fetch(const ServerConfiguration& entry) {
        FetchServerConfiguration(state, ui, entry, [this] { windows.push_back("hide choice"); });
    }

    Names Shown() const {
        Names names;
        for (const auto& entry : state.serverConfigurations)
            names.push_back(entry.shownName);
        return names;
    }

    Sandbox sandbox;
    FtpServer server;
    AppState state;
    ScriptedUserInterface ui;
    Names windows;
};

TEST(ServerConfigurationNames, ShownNamesAndWhichAreSafe) {
    const std::vector<std::pair<std::string, std::string>> shown = {
        {EscapeName("Работа") + ".conf", "Работа"},
        {"x.conf.bak", "x.conf"},
        {"a.config", "a"},
        {"plan!.conf", "plan!"}, // a raw "!" that marks nothing
        {"..\\evil.conf", "evil"},
        {"c:evil.conf", "evil"},
        {"...conf", ".."},
    };
    for (const auto& [server, name] : shown)
        EXPECT_EQ(ShownNameOfServerFile(server), name) << server;

    for (const char* safe : {"Работа", "x.conf", "plan!", "a b", "Э#$+"})
        EXPECT_TRUE(IsSafeConfigurationName(safe)) << safe;
    for (const char* unsafe :
         {"", "..", "../evil", "a/b", "a\\b", "C:x", "a\tb", "a\nb", "a\x7f", "日本"})
        EXPECT_FALSE(IsSafeConfigurationName(unsafe)) << unsafe;
}

TEST_F(ServerConfigurationsTest, ListsAndFetchesEachConfigurationByItsListedName) {
    server.WriteFile("/kortel/" + EscapeName("Работа") + ".conf", "avtor Пётр\r\n");
    server.WriteFile("/kortel/x.conf.bak", "old x");
    server.WriteFile("/kortel/a.config", "a");
    server.WriteFile("/kortel/plan!.conf", "plan");
    server.WriteFile("/kortel/notes.txt", "not a configuration");
    server.WriteFile("/kortel/..%evil.conf", "evil");
    server.WriteFile("/evil.conf", "outside"); // what "../evil.conf" names
    server.MakeFolder("/kortel/y.conf");
    SlashInListing calls;
    state.ftp = std::make_unique<FtpSession>(calls);
    state.serverConfigurations = {{"stale", "stale.conf"}};

    List();
    // The server lists names sorted; "../evil.conf" and the folder are not offered.
    EXPECT_EQ(Shown(), (Names{"Работа", "a", "plan!", "x.conf"}));
    EXPECT_EQ(windows, (Names{"hide settings", "show choice"}));
    EXPECT_EQ(ui.statuses, (Names{"Соединяюсь с сервером", "Жду нажатия кнопки"}));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(state.busy);
    EXPECT_FALSE(state.ftp->IsConnected());

    // Each is fetched by the name the server listed and stored as its shown name + ".conf".
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"D:\\ws\\Работа.conf", "avtor Пётр\r\n"},
        {"D:\\ws\\a.conf", "a"},
        {"D:\\ws\\plan!.conf", "plan"},
        {"D:\\ws\\x.conf.conf", "old x"},
    };
    ui = ScriptedUserInterface();
    windows.clear();
    for (size_t i = 0; i < stored.size(); ++i) {
        Fetch(state.serverConfigurations[i]);
        EXPECT_EQ(sandbox.ReadFile(stored[i].first), stored[i].second) << stored[i].first;
    }
    EXPECT_EQ(ui.messages, Names(4, "Конфигурация скопирована"));
    Names added;
    for (const auto& [list, name] : ui.namesAdded) {
        EXPECT_EQ(list, NameList::Configurations);
        added.push_back(name);
    }
    EXPECT_EQ(added, (Names{"Работа", "a", "plan!", "x.conf"}));
    EXPECT_EQ(ui.statuses.back(), "жду нажатия кнопки");
    EXPECT_EQ(windows, Names(4, "hide choice"));

    // Fetched again: the local file is replaced and the name is added once more.
    server.WriteFile("/kortel/a.config", "a, new");
    Fetch(state.serverConfigurations[1]);
    EXPECT_EQ(sandbox.ReadFile("D:\\ws\\a.conf"), "a, new");
    EXPECT_EQ(ui.namesAdded.size(), 5u);
}

TEST_F(ServerConfigurationsTest, AFailedFetchChangesNothing) {
    sandbox.WriteFile("D:\\ws\\gone.conf", "local");
    Fetch({"gone", "gone.conf"}); // not on the server
    // The Part's message, with the server's cause on a line of its own.
    ASSERT_EQ(ui.log.size(), 3u);
    EXPECT_EQ(ui.log[0], "Status: Копирую конфигурацию с сервера");
    EXPECT_EQ(ui.log[1].rfind("Message: Error 11\nFTP-сервер ", 0), 0u) << ui.log[1];
    EXPECT_EQ(ui.log[2], "Status: жду нажатия кнопки");
    EXPECT_TRUE(ui.namesAdded.empty());
    EXPECT_EQ(sandbox.ReadFile("D:\\ws\\gone.conf"), "local");

    // Without a workspace folder nothing is fetched into the current folder.
    server.WriteFile("/kortel/here.conf", "here");
    state.settings.dirsave.clear();
    server.ClearCommands();
    ui = ScriptedUserInterface();
    Fetch({"here", "here.conf"});
    EXPECT_EQ(ui.messages, Names{"Не указан путь сохранения на локальном компьютере"});
    EXPECT_TRUE(ui.namesAdded.empty());
    EXPECT_EQ(server.Commands().size(), 0u);
}

TEST_F(ServerConfigurationsTest, AFolderThatCannotBeEnteredEndsTheListing) {
    state.settings.serverdir = "missing";
    state.serverConfigurations = {{"stale", "stale.conf"}};
    List();
    EXPECT_EQ(ui.messages, Names{"Не могу соединится с сервером\nFTP-сервер " + server.Address() +
                                 " не открыл папку /missing: 550 No such file or directory."});
    EXPECT_EQ(ui.LastStatus(), "Соединяюсь с сервером");
    EXPECT_EQ(windows, Names{"hide settings"}); // the settings window stays hidden
    EXPECT_TRUE(state.serverConfigurations.empty());
    EXPECT_TRUE(state.ftp->IsConnected()); // closed by the next connection
    EXPECT_FALSE(state.busy);

    // A wrong password shows the same message, with its own cause.
    state.settings.serverdir = "kortel";
    state.settings.paswd = "wrong";
    ui = ScriptedUserInterface();
    List();
    EXPECT_EQ(ui.messages, Names{"Не могу соединится с сервером\nFTP-сервер " + server.Address() +
                                 " не принял имя или пароль: 530 Authentication failed."});
}

TEST_F(ServerConfigurationsTest, AConnectionLostWhileListingEndsTheCommand) {
    server.WriteFile("/kortel/a.conf", "a");
    server.DropConnectionOn("NLST");
    EXPECT_THROW(List(), Error);
    EXPECT_EQ(windows, Names{"hide settings"});
    EXPECT_FALSE(state.busy); // the next command may run
}

TEST_F(ServerConfigurationsTest, RefusedWhileAnotherCommandRuns) {
    server.WriteFile("/kortel/a.conf", "a");
    const LongCommand save(state);
    List();
    Fetch({"a", "a.conf"});
    EXPECT_EQ(ui.log, Names(2, std::string("Status: ") + kBusyStatus));
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(server.Commands().size(), 0u);
    EXPECT_EQ(sandbox.ReadFile("D:\\ws\\a.conf"), "");
}

} // namespace
} // namespace kortel
