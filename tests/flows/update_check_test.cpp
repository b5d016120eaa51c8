#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "archive/FolderOps.h"
#include "flows/Save.h"
#include "flows/UpdateCheck.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "settings/SettingsFiles.h"
#include "support/HttpServer.h"

namespace kortel {
namespace {

using test::FlowTest;
using test::HttpServer;
using test::Sandbox;
using test::ScriptedUserInterface;

constexpr char kChecking[] = "Проверяю есть ли новая версия ";
constexpr char kAnnounced[] = "Вышла новая версия программы";
constexpr char kCutOff[] = "Программа требует обновления и работать больше не будет";

class UpdateCheckTest : public FlowTest {
protected:
    UpdateCheckTest() {
        SetUpdateSetting("UpdateServer", "127.0.0.1:" + std::to_string(server.Port()));
        server.WriteFile("kortel/download/watsnew.txt", Cp1251("Версия 2.5\r\nБыстрее\r\n"));
    }

    // The author's files are Windows-1251 text, as every text file of the program.
    static std::string Cp1251(const std::string& text) {
        return *platform::FromUtf8(text, platform::CodePage::Windows1251);
    }

    void ServerVersionFile(const std::string& text) {
        server.WriteFile("kortel/download/version.txt", Cp1251(text));
    }

    // Runs one check; true when it announced a new version.
    bool Announced() {
        ui.messages.clear();
        EXPECT_TRUE(CheckForUpdate(state, ui));
        EXPECT_EQ(ui.LastStatus(), kChecking);
        // The fetched copy was private to the check and is gone.
        for (const std::string& name : FilesIn("C:\\tmp\\"))
            EXPECT_EQ(name.find("kortel-update"), std::string::npos) << name;
        return ui.messages == std::vector<std::string>{kAnnounced};
    }

    static std::optional<std::string> CutOffValue() {
        return platform::ReadStoreLine(platform::StoreRoot::Machine, kUpdateKey, "strob");
    }

    HttpServer server;
};

TEST_F(UpdateCheckTest, ANewerVersionIsAnnouncedOnceAndAgainWhenTheServerChangesIt) {
    ServerVersionFile("version 2.0\r\n");
    EXPECT_FALSE(Announced());
    EXPECT_FALSE(platform::FileExists(Sandbox::ProgramFolder() + "version.ini"));

    ServerVersionFile("# новая версия\r\nversion 2.5\r\n");
    EXPECT_TRUE(Announced());
    EXPECT_EQ(sandbox.ReadFile(Sandbox::ProgramFolder() + "version.ini"),
              Cp1251("# новая версия\r\nversion 2.5\r\n"));
    EXPECT_EQ(state.whatsNew, (std::vector<std::string>{"Версия 2.5", "Быстрее"}));
    EXPECT_EQ(sandbox.ReadFile(Sandbox::ProgramFolder() + "watsnew.txt"),
              Cp1251("Версия 2.5\r\nБыстрее\r\n"));
    EXPECT_FALSE(Announced());

    // Lower than the recorded one but still above this version: announced again.
    ServerVersionFile("version 2.2\r\n");
    EXPECT_TRUE(Announced());
    EXPECT_FALSE(Announced());
}

TEST_F(UpdateCheckTest, OnlyPlainVersionLinesCountAndTheLastOneWins) {
    const struct {
        const char* file;
        bool announced;
    } cases[] = {
        {"version 2.5\r\nversion 2.0\r\n", false},
        {"version 2.0\r\nversion 2.5\r\n", true},
        {"Version 2.5\r\n", false},
        {"version 2,5\r\n", false},
        {"version 2.5beta\r\n", false},
        {"version 1e3\r\n", false},
        {"   version    2.5   beta  \r\n", true},
        {"version\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        DeleteFileForced(Sandbox::ProgramFolder() + "version.ini");
        ServerVersionFile(c.file);
        EXPECT_EQ(Announced(), c.announced);
    }
}

TEST_F(UpdateCheckTest, TheStoredCutOffEndsTheProgramWhenAboveThisVersion) {
    ServerVersionFile("version 2.0\r\n");
    const struct {
        const char* value;
        bool ends;
    } cases[] = {{"2", false}, {"2.0", false}, {"abc", false}, {"2,5", false}, {"2.01", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SetUpdateSetting("strob", c.value);
        ScriptedUserInterface fresh;
        EXPECT_EQ(CheckForUpdate(state, fresh), !c.ends);
        EXPECT_EQ(fresh.endProgramCalls, c.ends ? 1 : 0);
        EXPECT_EQ(fresh.messages,
                  c.ends ? std::vector<std::string>{kCutOff} : std::vector<std::string>{});
        // Ending, the check shows nothing else.
        EXPECT_EQ(fresh.statuses.empty(), c.ends);
    }
}

TEST_F(UpdateCheckTest, AServerCutOffTakesEffectAtTheNextSave) {
    ServerVersionFile("strob 3\r\nversion 2.0\r\n");
    state.configuration.files = "C:\\a.txt";
    sandbox.WriteFile("C:\\a.txt", "a");

    EXPECT_FALSE(Announced());
    EXPECT_EQ(CutOffValue(), "3");
    EXPECT_EQ(ui.endProgramCalls, 0);

    ui = {};
    Save(state, ui);
    EXPECT_EQ(ui.messages, std::vector<std::string>{kCutOff});
    EXPECT_EQ(ui.endProgramCalls, 1);
    EXPECT_FALSE(platform::FolderExists(test::kWorkspace)); // nothing of Save ran
    EXPECT_FALSE(state.busy);
}

TEST_F(UpdateCheckTest, WithoutAReachableServerOnlyTheStatusChanges) {
    ServerVersionFile("version 2.5\r\nstrob 3\r\n");
    state.whatsNew = {"было"};
    int closedPort = 0;
    {
        HttpServer gone;
        closedPort = gone.Port();
    }
    for (const std::string& server :
         std::vector<std::string>{"", "127.0.0.1:" + std::to_string(closedPort),
                                  "127.0.0.1:" + std::to_string(closedPort) + "/x"}) {
        SCOPED_TRACE(server);
        SetUpdateSetting("UpdateServer", server);
        EXPECT_FALSE(Announced());
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(ui.statuses, std::vector<std::string>{kChecking});
        EXPECT_FALSE(CutOffValue());
        EXPECT_EQ(state.whatsNew, std::vector<std::string>{"было"});
        EXPECT_TRUE(FilesIn(Sandbox::ProgramFolder()).empty());
        ui = {};
    }
}

TEST_F(UpdateCheckTest, AFileOrLinkPlantedInTheTemporaryFolderIsNeverUsed) {
    // Another user's link where the fixed name would lie in the shared temporary folder.
    const std::string temp = sandbox.Host("C:\\tmp\\");
    sandbox.WriteFile("C:\\victim.txt", "не трогать");
    ASSERT_EQ(::symlink(sandbox.Host("C:\\victim.txt").c_str(), (temp + "/version.ini").c_str()),
              0);
    ServerVersionFile("version 2.5\r\n");

    EXPECT_TRUE(CheckForUpdate(state, ui));
    EXPECT_EQ(ui.messages, std::vector<std::string>{kAnnounced});
    EXPECT_EQ(sandbox.ReadFile("C:\\victim.txt"), "не трогать");
    EXPECT_TRUE(test::HostExists(temp + "/version.ini"));
}

TEST(ReadDecimalTest, PlainDecimalNumbersOnly) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"2", 2.0},         {"2.0", 2.0},          {"2.01", 2.01},        {"-1.5", -1.5},
        {"+3", 3.0},        {"2,5", std::nullopt}, {"2.", std::nullopt},  {".5", std::nullopt},
        {"", std::nullopt}, {"1e3", std::nullopt}, {"inf", std::nullopt}, {"2.5 ", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadDecimal(c.text), c.value);
    }
}

} // namespace
} // namespace kortel
