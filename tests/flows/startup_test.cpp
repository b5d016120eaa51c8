#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "flows/AppState.h"
#include "flows/Startup.h"
#include "platform/Error.h"
#include "settings/SettingsFiles.h"
#include "support/Sandbox.h"
#include "support/ScriptedUserInterface.h"
#include "support/StartupFixture.h"

namespace kortel {
namespace {

using test::kFixtureWorkspace;
using test::Sandbox;
using test::ScriptedUserInterface;
using Names = std::vector<std::string>;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { MainWindowCreated(state); }

    // Runs the startup step; records what the state held when the login window appeared.
    void RunStartup() {
        RunStartupStep(state, ui, [this] {
            ++loginShown;
            settingsAtLogin = state.settings.dirsave;
        });
    }

    int IndexOf(const std::string& name) const {
        const auto& names = state.configurationNames;
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    Sandbox sandbox;
    AppState state;
    ScriptedUserInterface ui;
    int loginShown = 0;
    std::string settingsAtLogin = "unset";
};

TEST_F(StartupTest, FillsTheStateFromTheSettingsFiles) {
    // The main window's creation made the one FTP session of the run, not connected.
    ASSERT_NE(state.ftp, nullptr);
    EXPECT_FALSE(state.ftp->IsConnected());

    test::InstallFixture(sandbox);
    state.session.UserName = "left over";
    state.shownAuthor = "left over";
    state.configuration.files = "C:\\left over.txt";

    RunStartup();

    // The login window appears before any file is read.
    EXPECT_EQ(loginShown, 1);
    EXPECT_EQ(settingsAtLogin, "");
    EXPECT_EQ(state.session.UserName, "");

    EXPECT_EQ(state.whatsNew, (Names{"Версия 2.0", "Синхронизация через FTP"}));
    // start.ini says kortel 1, but config.ini is read after it and its "all 0" wins.
    EXPECT_TRUE(state.startFlags.save);
    EXPECT_FALSE(state.startFlags.kortel);
    EXPECT_EQ(state.settings.server, "127.0.0.1:2121");
    EXPECT_EQ(state.settings.serverdir, "kortel");
    EXPECT_EQ(state.settings.login, "ivan");
    EXPECT_EQ(state.settings.paswd, "");
    EXPECT_EQ(state.settings.dirsave, "D:\\Рабочая папка\\");

    // Duplicate user names stay, in file order, after "Default".
    EXPECT_EQ(state.users, (Names{"Иван", "Пётр", "Иван"}));
    EXPECT_EQ(state.loginNames, (Names{"Default", "Иван", "Пётр", "Иван"}));
    EXPECT_EQ(state.loginName, "Default");
    EXPECT_GE(ui.processMessagesCalls, 1);

    // Both lists hold the configurations in listing order; the first one is chosen and
    // loaded, and the first entry of the editor's list is selected.
    const Names listed = ListConfigurationNames(kFixtureWorkspace);
    Names sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Names{"Дом", "Работа"}));
    EXPECT_EQ(state.configurationChoices, listed);
    EXPECT_EQ(state.configurationNames, listed);
    EXPECT_EQ(state.session.ConfigurationName, listed.front());
    EXPECT_EQ(state.selectedConfiguration, 0);
    const ConfigurationFile first =
        ReadConfigurationFile(kFixtureWorkspace, listed.front(), Configuration{});
    EXPECT_EQ(state.configuration, first.configuration);
    EXPECT_EQ(state.shownAuthor, listed.front() == "Работа" ? "Пётр Петров" : "");
}

TEST_F(StartupTest, MissingFilesLeaveTheStartValues) {
    RunStartup();

    EXPECT_EQ(loginShown, 1);
    EXPECT_TRUE(state.whatsNew.empty());
    EXPECT_FALSE(state.startFlags.save);
    EXPECT_FALSE(state.startFlags.kortel);
    EXPECT_EQ(state.settings.dirsave, "");
    EXPECT_TRUE(state.users.empty());
    EXPECT_EQ(state.loginNames, Names{"Default"});
    EXPECT_EQ(state.loginName, "Default");
    EXPECT_TRUE(state.configurationChoices.empty());
    EXPECT_EQ(state.session.ConfigurationName, "Default");
    EXPECT_EQ(state.selectedConfiguration, -1);
    EXPECT_EQ(state.configuration, Configuration{});
}

TEST_F(StartupTest, ConfigIniFlagsPresetTheEditorUntilAConfigurationLoads) {
    sandbox.WriteFile(Sandbox::ProgramFolder() + "config.ini",
                      "dirsave D:\\empty\r\ndirdel 1\r\nexectray 1\r\nall 1\r\n");
    sandbox.MakeFolder("D:\\empty\\");

    RunStartup();

    EXPECT_TRUE(state.configuration.dirdel);
    EXPECT_TRUE(state.configuration.exectray);
    EXPECT_TRUE(state.startFlags.kortel);
    EXPECT_TRUE(state.configurationNames.empty());
}

TEST_F(StartupTest, AnUnreadableUserFileEndsTheStepAfterTheLoginWindowAppeared) {
    test::InstallFixture(sandbox);
    const std::string userFile = sandbox.Host(kFixtureWorkspace + "user.ini");
    ASSERT_EQ(::unlink(userFile.c_str()), 0);
    ASSERT_EQ(::mkfifo(userFile.c_str(), 0600), 0);

    EXPECT_THROW(RunStartup(), Error);

    EXPECT_EQ(loginShown, 1);
    EXPECT_EQ(state.settings.server, "127.0.0.1:2121"); // read before the failure
    EXPECT_TRUE(state.configurationNames.empty());      // never reached
    EXPECT_EQ(state.loginName, "");
}

TEST_F(StartupTest, SelectionLoadsEveryEntryOfTheTypedNameAndNothingForAnUnknownName) {
    test::InstallFixture(sandbox);
    RunStartup();
    const int work = IndexOf("Работа");

    // A typed name that matches nothing keeps the editor as it is.
    state.selectedConfiguration = work;
    LoadConfiguration(state);
    const Configuration loaded = state.configuration;
    state.session.ConfigurationName = "работа";
    SelectConfiguration(state);
    EXPECT_EQ(state.configuration, loaded);
    EXPECT_EQ(state.selectedConfiguration, work);
    EXPECT_EQ(state.session.ConfigurationName, "работа");

    // With the name listed twice, the walk goes on to the last match.
    state.AddConfigurationName("Дом");
    state.session.ConfigurationName = "Дом";
    SelectConfiguration(state);
    EXPECT_EQ(state.selectedConfiguration, static_cast<int>(state.configurationNames.size()) - 1);
    EXPECT_EQ(state.configuration.dirmydoc, "\\Фото");
}

TEST_F(StartupTest, LoadConfigurationResetsTheFieldsAndShowsCreatorAndLaunchFile) {
    test::InstallFixture(sandbox);
    RunStartup();

    state.selectedConfiguration = IndexOf("Работа");
    LoadConfiguration(state);
    EXPECT_EQ(state.configuration.avtor, "Пётр Петров");
    EXPECT_EQ(state.configuration.dirmydoc, "\\Отчёты;\\Письма");
    EXPECT_EQ(state.configuration.mask, "*.doc;*.txt");
    EXPECT_TRUE(state.configuration.dirdel);
    EXPECT_FALSE(state.configuration.exectray);
    EXPECT_EQ(state.shownAuthor, "Пётр Петров");
    EXPECT_EQ(state.shownLaunchFile, "D:\\Рабочая папка\\запуск.txt");

    // No "avtor" line: no creator is shown (not the previous one's); a missing launch file
    // hides the icon.
    state.selectedConfiguration = IndexOf("Дом");
    LoadConfiguration(state);
    EXPECT_EQ(state.configuration.avtor, "");
    EXPECT_EQ(state.configuration.dirdr, "");
    EXPECT_TRUE(state.configuration.exectray);
    EXPECT_EQ(state.shownAuthor, "");
    EXPECT_EQ(state.shownLaunchFile, "");

    // A name without a file empties every field and clears both flags.
    state.AddConfigurationName("Новая");
    state.selectedConfiguration = IndexOf("Новая");
    LoadConfiguration(state);
    EXPECT_EQ(state.configuration, Configuration{});

    // Without a selected entry nothing is loaded.
    state.configuration.mask = "*.x";
    state.selectedConfiguration = -1;
    LoadConfiguration(state);
    EXPECT_EQ(state.configuration.mask, "*.x");
}

TEST_F(StartupTest, ClosingWritesTheTwoStartFlags) {
    state.startFlags = {true, false};
    WriteStartFlagsOnClose(state);
    EXPECT_EQ(sandbox.ReadFile(Sandbox::ProgramFolder() + "start.ini"), "save 1\r\nkortel 0\r\n");
}

TEST(LongCommandTest, OnlyOneLongCommandRunsAtATime) {
    AppState state;
    {
        LongCommand first(state);
        EXPECT_TRUE(first.Started());
        LongCommand second(state);
        EXPECT_FALSE(second.Started());
    }
    EXPECT_FALSE(state.busy);
    LongCommand again(state);
    EXPECT_TRUE(again.Started());
}

TEST(AppStateTest, RemovingAConfigurationNameTakesTheSelectedEntryAndEveryChoice) {
    AppState state;
    for (const char* name : {"A", "B", "A"})
        state.AddConfigurationName(name);
    state.selectedConfiguration = 2;
    state.RemoveConfigurationName("A");
    EXPECT_EQ(state.configurationNames, (Names{"A", "B"}));
    EXPECT_EQ(state.configurationChoices, Names{"B"});
    EXPECT_EQ(state.selectedConfiguration, -1);
}

} // namespace
} // namespace kortel
