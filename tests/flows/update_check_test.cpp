/*
 * Drives CheckForUpdate against HTTP servers that run inside the test and judges it by its traces:
 * messages and statuses in the scripted interface, state.whatsNew, files in the program folder and
 * the stored "strob" value. The fixture points the UpdateServer setting at its own server, and
 * each test then decides what version.txt answers. A successful announcement leaves version.ini in
 * the program folder, and the same version is not announced again while that file stands. Tests
 * that expect the same version twice therefore delete it between runs. The last test covers
 * ReadDecimal, the number parser, on its own.
 */
#include <unistd.h>

#include <functional>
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
#include "support/FtpServer.h"
#include "support/HttpServer.h"

namespace kortel {
namespace {

using test::FlowTest;
using test::HttpServer;
using test::Sandbox;
using test::ScriptedUserInterface;

// The trailing space is part of the expected status, since the tests compare whole strings.
constexpr char kChecking[] = "Проверяю есть ли новая версия ";
constexpr char kAnnounced[] = "Вышла новая версия программы";
constexpr char kCutOff[] = "Программа требует обновления и работать больше не будет";

class UpdateCheckTest : public FlowTest {
protected:
    // The server member is already listening when this body runs, so its port can go into the
    // setting. A what's-new file is in place from the start; tests only have to supply
    // version.txt.
    UpdateCheckTest() {
        SetUpdateSetting("UpdateServer", "127.0.0.1:" + std::to_string(server.Port()));
        server.WriteFile("kortel/download/watsnew.txt", Cp1251("Версия 2.5\r\nБыстрее\r\n"));
    }

    // The author's files are Windows-1251 text, as every text file of the program.
    static std::string Cp1251(const std::string& text) {
        // The result is dereferenced unchecked, so callers may pass only text that Windows-1251
        // can represent.
        return *platform::FromUtf8(text, platform::CodePage::Windows1251);
    }

    void ServerVersionFile(const std::string& text) {
        server.WriteFile("kortel/download/version.txt", Cp1251(text));
    }

    // Runs one check; true when it announced a new version.
    bool Announced() {
        // Only messages are cleared; statuses pile up over repeated calls. A test that compares
        // the full status list has to reset ui itself.
        ui.messages.clear();
        // Expects the check to let the program go on, so this helper does not fit a case where the
        // stored cut-off ends it.
        EXPECT_TRUE(CheckForUpdate(state, ui));
        EXPECT_EQ(ui.LastStatus(), kChecking);
        // The fetched copy was private to the check and is gone.
        for (const std::string& name : FilesIn("C:\\tmp\\"))
            EXPECT_EQ(name.find("kortel-update"), std::string::npos) << name;
        // The whole list is compared: an extra message besides the announcement also yields false.
        return ui.messages == std::vector<std::string>{kAnnounced};
    }

    // Empty when no cut-off has been stored; otherwise the raw text as it was written, such as
    // "3".
    static std::optional<std::string> CutOffValue() {
        return platform::ReadStoreLine(platform::StoreRoot::Machine, kUpdateKey, "strob");
    }

    HttpServer server;
};

TEST_F(UpdateCheckTest, ANewerVersionIsAnnouncedOnceAndAgainWhenTheServerChangesIt) {
    ServerVersionFile("version 2.0\r\n");
    EXPECT_FALSE(Announced());
    // A version that is not announced must not be recorded either.
    EXPECT_FALSE(platform::FileExists(Sandbox::ProgramFolder() + "version.ini"));

    ServerVersionFile("# новая версия\r\nversion 2.5\r\n");
    EXPECT_TRUE(Announced());
    // The record is the server's file byte for byte, comment line included, not just the number
    // taken from it.
    EXPECT_EQ(sandbox.ReadFile(Sandbox::ProgramFolder() + "version.ini"),
              Cp1251("# новая версия\r\nversion 2.5\r\n"));
    EXPECT_EQ(state.whatsNew, (std::vector<std::string>{"Версия 2.5", "Быстрее"}));
    EXPECT_EQ(sandbox.ReadFile(Sandbox::ProgramFolder() + "watsnew.txt"),
              Cp1251("Версия 2.5\r\nБыстрее\r\n"));
    EXPECT_FALSE(Announced());

    // Lower than the recorded one but still above this version: announced again.
    ServerVersionFile("version 2.2\r\n");
    EXPECT_TRUE(Announced());
    // 2.2 has replaced 2.5 in the record, so the same answer is now old news.
    EXPECT_FALSE(Announced());
}

TEST_F(UpdateCheckTest, OnlyPlainVersionLinesCountAndTheLastOneWins) {
    // The last valid line decides: 2.5 followed by 2.0 counts as 2.0 and stays silent. The keyword
    // is case-sensitive and the number must be a whole word, so "2.5beta" is ignored while "2.5
    // beta" counts as 2.5 with a further word after it.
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
        // Without this, the 2.5 recorded by the second case would silence the 2.5 of the padded
        // line near the end.
        DeleteFileForced(Sandbox::ProgramFolder() + "version.ini");
        ServerVersionFile(c.file);
        EXPECT_EQ(Announced(), c.announced);
    }
}

TEST_F(UpdateCheckTest, TheStoredCutOffEndsTheProgramWhenAboveThisVersion) {
    // Not announced, so the cut-off text is the only message that can appear.
    ServerVersionFile("version 2.0\r\n");
    const struct {
        const char* value;
        bool ends;
    } cases[] = {{"2", false}, {"2.0", false}, {"abc", false}, {"2,5", false}, {"2.01", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SetUpdateSetting("strob", c.value);
        // A new interface per case keeps the call count and status list from carrying over.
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
    // Gives Save real work, so a missing workspace later shows that it stopped early and not that
    // it had nothing to do.
    state.configuration.files = "C:\\a.txt";
    sandbox.WriteFile("C:\\a.txt", "a");

    EXPECT_FALSE(Announced());
    // The check that fetches the cut-off only stores it; the program keeps running until the
    // stored value is next examined.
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
    // Destroying the server frees its port, which leaves an address where nothing should be
    // listening.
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
        // The next pass expects exactly one status, and Announced does not clear earlier ones.
        ui = {};
    }
}

TEST_F(UpdateCheckTest, AFileOrLinkPlantedInTheTemporaryFolderIsNeverUsed) {
    // Another user's link where the fixed name would lie in the shared temporary folder.
    const std::string temp = sandbox.Host("C:\\tmp\\");
    // A write that followed the link would change this file's contents.
    sandbox.WriteFile("C:\\victim.txt", "не трогать");
    ASSERT_EQ(::symlink(sandbox.Host("C:\\victim.txt").c_str(), (temp + "/version.ini").c_str()),
              0);
    ServerVersionFile("version 2.5\r\n");

    EXPECT_TRUE(CheckForUpdate(state, ui));
    EXPECT_EQ(ui.messages, std::vector<std::string>{kAnnounced});
    EXPECT_EQ(sandbox.ReadFile("C:\\victim.txt"), "не трогать");
    EXPECT_TRUE(test::HostExists(temp + "/version.ini"));
}

TEST_F(UpdateCheckTest, AnAnswerLargerThanTheFilesEverAreIsRefusedWithoutReadingItAll) {
    // A version file that fills the limit exactly still counts.
    const std::string version = "version 2.5\r\n";
    // The filler leaves room for its own line end and the version line: with 13 bytes of version
    // text it is the limit minus 15 characters long. The version stands last, so a reader that cut
    // the file short would miss it.
    const std::string fullFile =
        std::string(kLargestUpdateFile - version.size() - 2, '#') + "\r\n" + version;
    const std::string versionPath = "kortel/download/version.txt";
    const struct {
        const char* what;
        std::function<void()> serve;
        bool announced;
    } cases[] = {
        {"20 MiB, its length announced", [&] { server.ServeBytes(versionPath, 20u << 20, true); },
         false},
        {"20 MiB, no length", [&] { server.ServeBytes(versionPath, 20u << 20, false); }, false},
        {"without end", [&] { server.ServeEndlessly(versionPath); }, false},
        {"one byte over the limit",
         [&] {
             // Drops the oversized and endless answers set for this path by the earlier cases, so
             // that the file written next is served. The last case relies on this too.
             server.ClearRules();
             ServerVersionFile("#" + fullFile);
         },
         false},
        {"the limit", [&] { ServerVersionFile(fullFile); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        EXPECT_EQ(Announced(), c.announced);
        // A refused answer must leave no record behind.
        EXPECT_EQ(platform::FileExists(Sandbox::ProgramFolder() + "version.ini"), c.announced);
        DeleteFileForced(Sandbox::ProgramFolder() + "version.ini");
    }

    // The what's-new file: the announcement stands, the list and the file keep what they
    // held.
    const std::string old = Cp1251("Версия 2.2\r\n");
    sandbox.WriteFile(Sandbox::ProgramFolder() + "watsnew.txt", old);
    state.whatsNew = {"Версия 2.2"};
    // version.txt is still the file of exactly the limit from the last case, so each pass has a
    // 2.5 to announce.
    for (const bool endless : {true, false}) {
        SCOPED_TRACE(endless);
        DeleteFileForced(Sandbox::ProgramFolder() + "version.ini");
        // The oversized answers are given readable text, so a part wrongly accepted would show up
        // in the list or the file.
        if (endless)
            server.ServeEndlessly("kortel/download/watsnew.txt", "Новое\r\n");
        else
            server.ServeBytes("kortel/download/watsnew.txt", 20u << 20, true, "Новое\r\n");
        EXPECT_TRUE(Announced());
        EXPECT_EQ(state.whatsNew, std::vector<std::string>{"Версия 2.2"});
        EXPECT_EQ(sandbox.ReadFile(Sandbox::ProgramFolder() + "watsnew.txt"), old);
    }
    EXPECT_EQ(FilesIn(Sandbox::ProgramFolder()),
              (std::vector<std::string>{"version.ini", "watsnew.txt"}));
}

TEST_F(UpdateCheckTest, RedirectsAreFollowedOnlyToTheSameServer) {
    HttpServer other;
    HttpServer secure(HttpServer::Tls::Loopback);
    // Needed for the https cases: the test authority is accepted only while this object lives.
    const test::TrustedAuthority trusted(secure.AuthorityFile());
    const std::string real = "kortel/download/real.txt";
    // Each server holds the same valid file, so a refusal comes from the redirect rule and not
    // from a missing target.
    for (const HttpServer* each : {&server, &other, &secure})
        each->WriteFile(real, Cp1251("version 2.5\r\n"));
    const std::string port = std::to_string(server.Port());
    // The host is compared as written: localhost is refused although it reaches the same computer.
    // A different port is refused for http, yet the step up to https is followed although that
    // server listens on a port of its own.
    const struct {
        const char* what;
        std::string location;
        bool followed;
    } cases[] = {
        {"a path of the same server", "/" + real, true},
        {"the same server, named in full", server.Url(real), true},
        {"https on the same host", secure.Url(real), true},
        {"another name of the same computer", "http://localhost:" + port + "/" + real, false},
        {"another port of the same host", other.Url(real), false},
        {"another scheme", "ftp://127.0.0.1:" + port + "/" + real, false},
        {"a local file", "file://" + server.Root() + "/" + real, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileForced(Sandbox::ProgramFolder() + "version.ini");
        server.Redirect("kortel/download/version.txt", c.location, 301);
        EXPECT_EQ(Announced(), c.followed);
    }

    // From https back to http is refused, even on the same host.
    SetUpdateSetting("UpdateServer", "https://" + secure.Address());
    secure.Redirect("kortel/download/version.txt", server.Url(real));
    DeleteFileForced(Sandbox::ProgramFolder() + "version.ini");
    EXPECT_FALSE(Announced());
    // The counterpart to the refusal above: the same https server, redirecting within itself, is
    // followed.
    secure.Redirect("kortel/download/version.txt", "/" + real);
    EXPECT_TRUE(Announced());
}

TEST_F(UpdateCheckTest, AnHttpsServerCountsOnlyWithACertificateTheSystemVouchesFor) {
    HttpServer secure(HttpServer::Tls::Loopback);
    secure.WriteFile("kortel/download/version.txt", Cp1251("version 2.5\r\n"));
    secure.WriteFile("kortel/download/watsnew.txt", Cp1251("Надёжнее\r\n"));

    // The scheme may be in either case, and a slash after the address is tolerated.
    for (const std::string& value :
         {"https://" + secure.Address(), "HTTPS://" + secure.Address() + "/"}) {
        SCOPED_TRACE(value);
        SetUpdateSetting("UpdateServer", value);
        DeleteFileForced(Sandbox::ProgramFolder() + "version.ini");
        EXPECT_FALSE(Announced()) << "the test authority is not the system's";
        EXPECT_TRUE(ui.messages.empty());
        {
            // The inner scope ends the acceptance, so the second pass again starts with an
            // authority the system does not know.
            const test::TrustedAuthority trusted(secure.AuthorityFile());
            EXPECT_TRUE(Announced());
        }
        EXPECT_EQ(state.whatsNew, std::vector<std::string>{"Надёжнее"});
        // Otherwise the second pass could succeed on the list left by the first.
        state.whatsNew.clear();
    }

    // Vouched for, but for another name.
    HttpServer misnamed(HttpServer::Tls::OtherName);
    misnamed.WriteFile("kortel/download/version.txt", Cp1251("version 2.5\r\n"));
    // With the authority accepted, the wrong name is the only reason left for refusal.
    const test::TrustedAuthority trusted(misnamed.AuthorityFile());
    SetUpdateSetting("UpdateServer", "https://" + misnamed.Address());
    DeleteFileForced(Sandbox::ProgramFolder() + "version.ini");
    EXPECT_FALSE(Announced());
}

TEST(ReadDecimalTest, PlainDecimalNumbersOnly) {
    // The whole text must be the number, with digits on both sides of a point and an optional
    // sign. Even a trailing space fails, so words have to be split off before the call.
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
