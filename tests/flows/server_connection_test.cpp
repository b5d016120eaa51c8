// How the commands that use the FTP session connect: the question about a certificate the
// user has not trusted, the cause shown below their messages, and the session's ticks,
// against the loopback FTP server.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FlowFixture.h"
#include "flows/Save.h"
#include "flows/ServerConfigurations.h"
#include "flows/ServerConnection.h"
#include "flows/Synchronize.h"
#include "platform/Error.h"
#include "remote/FtpOptions.h"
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

// Save and the listing open their failure message with the first text, Synchronize with the
// second. The cause follows after a line break that the tests add themselves.
const std::string kUnreachable = "Не могу соединится с сервером";
const std::string kErr100 = "Не могу соединится с сервером или там нет файлов (err100)";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test builds its own server, because the TLS mode, login folder and time-outs differ. The
// fixture prepares what is common: one source file, and a configuration naming it that is also
// stored in the workspace as Работа.conf. Save uploads that file beside the set, which is how the
// listing later finds "Работа" on the server.
class ServerConnectionTest : public FlowTest {
protected:
    ServerConnectionTest() {
        state.startFlags = {true, true};
        sandbox.WriteFile("C:\\one.txt", "1");
        state.configuration = Fields({{&Configuration::files, "C:\\one.txt"}});
        sandbox.MakeFolder(kWorkspace);
        WriteConfigurationFile(kWorkspace, "Работа", state.configuration);
    }

    // Replaces the settings as a whole, so a closed port or a wrong password left by an earlier
    // case is gone. dirsave must be set after that assignment, or it would be overwritten.
    void UseServer(const FtpServer& server, const std::string& serverdir = "kortel") {
        state.settings = server.Settings(serverdir);
        state.settings.dirsave = kWorkspace;
    }

    struct Command {
        const char* name;
        std::function<void()> run;
        std::string failure; // the message for a server that cannot be reached
    };
    // The order matters: Save puts the set and the configuration on the server, Synchronize then
    // has something to fetch, and the listing has one entry to show. The tests also address the
    // commands by index. The lambdas capture the fixture, so each run uses the state and ui as
    // they are at that moment.
    std::vector<Command> Commands() {
        return {
            {"Save", [this] { Save(state, ui); }, kUnreachable},
            {"Synchronize", [this] { Synchronize(state, ui); }, kErr100},
            {"the listing",
             [this] {
                 // The window callbacks do nothing here; these tests look at messages and
                 // questions only.
                 ListServerConfigurations(
                     state, ui, [] {}, [] {});
             },
             kUnreachable},
        };
    }
};

TEST_F(ServerConnectionTest, EveryCommandAsksBeforeTrustingACertificateAndCancelIsUnreachable) {
    FtpServer server(FtpServer::Family::IPv4, FtpServer::Tls::Loopback);
    UseServer(server);
    ASSERT_TRUE(WriteFtpOptions({.tls = true}));
    // A session of its own connects first to learn the fingerprint the server presents. The
    // connection must fail because nothing is trusted yet, and value() throws if the failure left
    // no certificate to ask about.
    const std::string fingerprint = [&] {
        FtpSession probe;
        EXPECT_FALSE(FtpConnect(probe, state.settings));
        return probe.CertificateToTrust().value().fingerprint;
    }();
    const std::string untrusted = "Сертификат FTP-сервера " + server.Address() +
                                  " не подтверждён: сертификат выдан неизвестным центром "
                                  "сертификации";
    // Matches Commands() index by index. The listing ends without a message, which the empty
    // string marks.
    const std::vector<std::string> succeeded = {"all ok", "Все синхронизировано", ""};

    const std::vector<Command> commands = Commands();
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i].name);
        // After an empty fingerprint is stored, the lookup gives nullopt again, so every command
        // starts as if the question had never been answered.
        ASSERT_TRUE(TrustFtpCertificate(server.Address(), "")); // forget the earlier answer

        // Cancel: nothing goes to the server but the handshake, nothing is remembered, and
        // the command says it cannot reach the server, and why.
        server.ClearCommands();
        ui = {};
        ui.questionAnswers = {false};
        commands[i].run();
        ASSERT_EQ(ui.questions.size(), 1u);
        // The question puts the fingerprint on a line of its own, while the failure message below
        // keeps it on the same line as the cause.
        EXPECT_EQ(ui.questions[0], untrusted + ".\nОтпечаток SHA-256: " + fingerprint +
                                       "\nДоверять этому сертификату? Нажмите OK, только если "
                                       "это отпечаток сертификата вашего сервера.");
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0],
                  commands[i].failure + "\n" + untrusted + ". Отпечаток SHA-256: " + fingerprint);
        EXPECT_EQ(TrustedFtpCertificate(server.Address()), std::nullopt);
        // Neither the user name nor the password may leave the program before the certificate is
        // accepted.
        for (const std::string& line : server.Commands())
            EXPECT_FALSE(Contains(line, "USER") || Contains(line, "PASS")) << line;

        // OK: remembered, connected again, and the command runs to its end; the uploads
        // and downloads on connections of their own take the remembered certificate.
        ui = {};
        ui.questionAnswers = {true};
        commands[i].run();
        // Still one question: a second would mean that a later connection of the same command did
        // not find the stored fingerprint.
        EXPECT_EQ(ui.questions.size(), 1u);
        EXPECT_EQ(TrustedFtpCertificate(server.Address()), fingerprint);
        EXPECT_EQ(ui.messages,
                  succeeded[i].empty() ? Names{} : Names{succeeded[i]}); // the listing has none
        EXPECT_FALSE(state.busy);

        // Trusted now: no question any more.
        ui = {};
        commands[i].run();
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_EQ(ui.messages, succeeded[i].empty() ? Names{} : Names{succeeded[i]});
    }
    // The listing ran last, and its single entry is the configuration that Save uploaded in the
    // first round.
    ASSERT_EQ(state.serverConfigurations.size(), 1u);
    EXPECT_EQ(state.serverConfigurations[0].shownName, "Работа");
}

TEST_F(ServerConnectionTest, TheMessagesForAServerNotReachedCarryTheCauseOnANewLine) {
    FtpServer server;
    // Login lands in /home/tester while the settings say "kortel", which the program opens as
    // /kortel. That folder does not exist, although /home/tester/kortel does, so the message can
    // name the path that is needed.
    server.SetLoginFolder("/home/tester");
    server.MakeFolder("/home/tester/kortel");
    int closedPort = 0;
    {
        test::HttpServer gone; // a port where nobody answers any more
        closedPort = gone.Port();
    }
    // arrange spoils one setting for its case, and causeHolds lists fragments that must all appear
    // in the cause. Fragments are enough because the rest of the wording is not under test here.
    const struct {
        const char* what;
        size_t command; // in Commands()
        std::function<void()> arrange;
        Names causeHolds;
    } cases[] = {
        {"Save, nobody listening",
         0,
         [&] { state.settings.server = "127.0.0.1:" + std::to_string(closedPort); },
         {"127.0.0.1:" + std::to_string(closedPort)}},
        {"Synchronize, a folder under the login folder",
         1,
         [] {},
         {"не открыл папку /kortel: 550", "Вход на этот сервер ведёт в папку /home/tester",
          "нужна папка home/tester/kortel"}},
        {"the listing, a wrong password",
         2,
         [&] { state.settings.paswd = "wrong"; },
         {"не принял имя или пароль"}},
    };
    const std::vector<Command> commands = Commands();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // UseServer has to come before arrange, since it would overwrite the setting the case has
        // just spoiled.
        UseServer(server);
        c.arrange();
        ui = {};
        commands[c.command].run();
        ASSERT_EQ(ui.messages.size(), 1u);
        const std::string& message = ui.messages[0];
        // The head is compared exactly and the fragments are searched only behind it, so the
        // command's own text cannot satisfy a check meant for the cause.
        const std::string head = commands[c.command].failure + "\n";
        ASSERT_EQ(message.substr(0, head.size()), head) << message;
        for (const std::string& part : c.causeHolds)
            EXPECT_TRUE(Contains(message.substr(head.size()), part)) << message;
        // No message may show the password the server accepts, even when it quotes the server's
        // reply.
        EXPECT_FALSE(Contains(message, FtpServer::kPassword)) << message;
    }

    // The full path the hint names is the one that works.
    UseServer(server, "home/tester/kortel");
    ui = {};
    Save(state, ui);
    EXPECT_EQ(ui.messages, Names{"all ok"});
}

TEST_F(ServerConnectionTest, ActiveModeWithoutADataConnectionEndsTheCommandSuggestingPassiveMode) {
    FtpServer server;
    server.FailActiveConnections();
    UseServer(server);
    // The folder exists, so the failure comes from the data connection and not from entering the
    // folder.
    server.MakeFolder("/kortel");
    // The error leaves Synchronize as an exception instead of a message. It is caught by hand
    // because its text is checked, and ADD_FAILURE covers the case where nothing is thrown.
    try {
        Synchronize(state, ui);
        ADD_FAILURE() << "synchronized";
    } catch (const Error& e) {
        EXPECT_TRUE(Contains(e.what(), "включите «Пассивный режим»")) << e.what();
    }
    EXPECT_FALSE(state.busy);

    // The server still fails active connections; only the option has changed, so a successful Save
    // shows that the suggested remedy works.
    ASSERT_TRUE(WriteFtpOptions({.passive = true}));
    ui = {};
    Save(state, ui);
    EXPECT_EQ(ui.messages, Names{"all ok"});
}

TEST_F(ServerConnectionTest, TheSessionTicksWhileTheConnectionLives) {
    FtpServer server;
    server.WriteFile("/kortel/a.zip", "a");
    FtpSession session;
    // Returns how many times the user interface was ticked during one listing. The count is taken
    // after the pause, so only ticks from the listing itself are included.
    const auto listAfterAPause = [&] {
        // Longer than the tick interval, so the listing's first wait is due to tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const int before = ui.processMessagesCalls;
        Names list;
        FtpListFiles(session, list);
        EXPECT_EQ(list, Names{"a.zip"});
        return ui.processMessagesCalls - before;
    };
    {
        // The inner block ends the ServerConnection but not the session: the second listing still
        // succeeds on the same connection, now without ticks.
        ServerConnection connection(session, ui);
        ASSERT_TRUE(connection.Connect(server.Settings()));
        ASSERT_TRUE(FtpChangeDir(session, "/kortel"));
        EXPECT_GT(listAfterAPause(), 0);
    }
    EXPECT_EQ(listAfterAPause(), 0); // the screen it ticked may be gone
    FtpDisconnect(session);
}

TEST_F(ServerConnectionTest, TheTransfersTickKeepsTheSessionFromIdlingOut) {
    using namespace std::chrono_literals;
    FtpServer server;
    // The loop below lasts 1200 ms, twice the idle limit, so a silent session would be dropped
    // about halfway. A keep-alive interval of 200 ms fits three times into the 600 ms limit, which
    // leaves room for a late tick.
    server.SetIdleTimeout(600ms);
    server.MakeFolder("/kortel");
    FtpSession session;
    session.SetKeepAliveInterval(200ms);
    ServerConnection connection(session, ui);
    ASSERT_TRUE(connection.Connect(server.Settings()));
    ASSERT_TRUE(FtpChangeDir(session, "/kortel"));
    // As a transfer on a connection of its own ticks, for longer than the idle limit.
    const auto end = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < end) {
        // Tick() returns a callable, and the second pair of parentheses runs it.
        connection.Tick()();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(session.IsConnected());
    // IsConnected alone could reflect only what the client believes; a command that needs the
    // server's reply proves that the other end is still there.
    EXPECT_TRUE(FtpChangeDir(session, "/kortel"));
    EXPECT_GT(ui.processMessagesCalls, 0);
    FtpDisconnect(session);
}

} // namespace
} // namespace kortel
