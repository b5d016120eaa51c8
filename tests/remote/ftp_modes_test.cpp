// Passive data connections, explicit TLS and the login folder, against the loopback FTP
// server: the session and the transfers alike, with the options in the settings store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "remote/FtpOptions.h"
#include "remote/FtpSession.h"
#include "remote/Transfers.h"
#include "support/FtpServer.h"
#include "support/Sandbox.h"

namespace {

using kortel::DownloadFile;
using kortel::FtpChangeDir;
using kortel::FtpConnect;
using kortel::FtpDisconnect;
using kortel::FtpListFiles;
using kortel::FtpOptions;
using kortel::FtpSession;
using kortel::ProgramSettings;
using kortel::UploadFile;
using kortel::test::FtpServer;
using kortel::test::Sandbox;
using kortel::test::TrustedAuthority;
using Names = std::vector<std::string>;

// Compares whole lines. The server's log puts the number of the connection before each command, so
// "1 EPSV" is EPSV on the first connection.
bool Has(const Names& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// True when some line of the log begins with `prefix`.
bool HasPrefix(const Names& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets a new fixture and so an empty settings store. Options reach the client only
// through that store, so a test writes them before it connects. The helper then runs the usual
// work in a fixed order: connect, enter the folder, list, upload, download.
class FtpModesTest : public ::testing::Test {
protected:
    // Everything a user does with the server: list, upload, download, in one session and
    // two transfers of their own.
    void ListUploadAndDownload(const FtpServer& server) {
        server.WriteFile("/backup/a.zip", "on the server");
        // Some tests run this more than once on the same server. Without the removal, the file
        // uploaded in the last round would appear in the listing, and a failed upload could pass
        // unnoticed.
        std::filesystem::remove(server.HostPathOf("/backup/up.zip"));
        sandbox_.WriteFile("C:\\ws\\up.zip", "from here");
        const ProgramSettings settings = server.Settings("backup");
        FtpSession session;
        // A failed ASSERT leaves only this helper, and the calling test carries on after it.
        ASSERT_TRUE(FtpConnect(session, settings)) << session.LastFailure();
        ASSERT_TRUE(FtpChangeDir(session, "/backup"));
        Names list;
        FtpListFiles(session, list);
        EXPECT_EQ(list, Names{"a.zip"});
        // The bare name lands in /backup because the settings name that folder. The transfer logs
        // in by itself and does not use the folder the session has entered.
        EXPECT_TRUE(UploadFile(settings, "C:\\ws\\up.zip", "up.zip"));
        EXPECT_EQ(server.ReadFile("/backup/up.zip"), "from here");
        EXPECT_TRUE(DownloadFile(settings, "a.zip", "C:\\ws\\a.zip"));
        EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\a.zip"), "on the server");
        FtpDisconnect(session);
    }

    // As a fixture member it is made before any server in a test body and outlives it.
    Sandbox sandbox_;
};

TEST_F(FtpModesTest, TheOptionsLiveInTheSettingsStore) {
    EXPECT_EQ(kortel::ReadFtpOptions(), FtpOptions{});
    // Each round sets just one option, so swapped fields would show, and the second round also
    // proves that writing turns passive mode off again.
    for (const FtpOptions options : {FtpOptions{true, false}, FtpOptions{false, true}}) {
        ASSERT_TRUE(kortel::WriteFtpOptions(options));
        EXPECT_EQ(kortel::ReadFtpOptions(), options);
    }
    EXPECT_EQ(kortel::TrustedFtpCertificate("ftp.example:21"), std::nullopt);
    ASSERT_TRUE(kortel::TrustFtpCertificate("ftp.example:21", "AB:CD"));
    // An address that itself holds colons and brackets must work as a name, and trusting a second
    // server must leave the first entry as it was.
    ASSERT_TRUE(kortel::TrustFtpCertificate("[::1]:2121", "EF:01"));
    EXPECT_EQ(kortel::TrustedFtpCertificate("ftp.example:21"), "AB:CD");
    EXPECT_EQ(kortel::TrustedFtpCertificate("[::1]:2121"), "EF:01");
}

TEST_F(FtpModesTest, PassiveModeAsksWithEpsvAndFallsBackToPasv) {
    ASSERT_TRUE(kortel::WriteFtpOptions({.passive = true}));
    for (const bool epsvKnown : {true, false}) {
        SCOPED_TRACE(epsvKnown ? "EPSV" : "PASV");
        FtpServer server;
        if (!epsvKnown)
            server.ReplyTo("EPSV", "502 Command not implemented.");
        ListUploadAndDownload(server);
        const Names commands = server.Commands();
        // EPSV is tried first in both rounds, even when the server is going to refuse it.
        EXPECT_TRUE(Has(commands, "1 EPSV"));
        // PASV may appear only after the 502. Each connection finds this out for itself, so the
        // session and the first transfer both send it.
        EXPECT_EQ(Has(commands, "1 PASV"), !epsvKnown);
        EXPECT_EQ(Has(commands, "2 PASV"), !epsvKnown);
        EXPECT_FALSE(HasPrefix(commands, "1 PORT") || HasPrefix(commands, "2 PORT") ||
                     HasPrefix(commands, "3 PORT"));
    }
}

TEST_F(FtpModesTest, ActiveModeWithoutADataConnectionPointsToPassiveMode) {
    FtpServer server;
    // Only data connections fail here. Login still works, which is why the error appears at the
    // listing and not at the connect.
    server.FailActiveConnections();
    server.WriteFile("/a.zip", "a");
    FtpSession session;
    ASSERT_TRUE(FtpConnect(session, server.Settings()));
    Names list;
    try {
        // Listing reports a failed data connection by throwing, unlike the transfers, which return
        // false.
        FtpListFiles(session, list);
        ADD_FAILURE() << "listed";
    } catch (const kortel::Error& e) {
        EXPECT_TRUE(Contains(e.what(), "активный режим")) << e.what();
        EXPECT_TRUE(Contains(e.what(), "включите «Пассивный режим»")) << e.what();
    }
    EXPECT_FALSE(DownloadFile(server.Settings(), "a.zip", "C:\\a.zip"));

    // The same server with passive mode.
    ASSERT_TRUE(kortel::WriteFtpOptions({.passive = true}));
    // The session is connected again without a disconnect after the failed listing, so FtpConnect
    // has to cope with a used session.
    ASSERT_TRUE(FtpConnect(session, server.Settings()));
    FtpListFiles(session, list);
    EXPECT_EQ(list, Names{"a.zip"});
    FtpDisconnect(session);
}

TEST_F(FtpModesTest, TlsEncryptsTheLoginAndEveryDataConnection) {
    // The server refuses a login and data without TLS, so everything below went encrypted.
    FtpServer server(FtpServer::Family::IPv4, FtpServer::Tls::Loopback);
    // The server's certificate is accepted only while this object lives, so it must span every
    // connection below.
    TrustedAuthority authority(server.AuthorityFile());
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // The log is cleared for each mode, or the second round would count the first one's
        // commands too and find six instead of three.
        server.ClearCommands();
        ASSERT_TRUE(kortel::WriteFtpOptions({.passive = passive, .tls = true}));
        ListUploadAndDownload(server);
        // The session and both transfers, each on a connection of its own.
        const Names commands = server.Commands();
        for (const std::string command : {" AUTH TLS", " PBSZ 0", " PROT P"}) {
            // Counts lines by their ending, which leaves out the connection number: "1 AUTH TLS",
            // "2 AUTH TLS" and "3 AUTH TLS" make three.
            EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                    [&](const std::string& line) {
                                        // The size test comes first because the subtraction below
                                        // is unsigned and would wrap round on a shorter line.
                                        return line.size() > command.size() &&
                                               line.compare(line.size() - command.size(),
                                                            command.size(), command) == 0;
                                    }),
                      3)
                << command;
        }
    }
    // A refusal that speaks of encryption, with TLS on already, gets no hint to turn it on.
    server.ReplyTo("USER", "530 TLS session resumption required.");
    FtpSession session;
    EXPECT_FALSE(FtpConnect(session, server.Settings()));
    // The server's own words must reach the user, as they are the only clue to why the login was
    // refused.
    EXPECT_TRUE(Contains(session.LastFailure(), "отказал во входе: 530 TLS session resumption"))
        << session.LastFailure();
    EXPECT_FALSE(Contains(session.LastFailure(), "«Шифрование TLS»")) << session.LastFailure();
}

TEST_F(FtpModesTest, ATickThatThrowsEndsATransferAsAFailure) {
    FtpServer server(FtpServer::Family::IPv4, FtpServer::Tls::Loopback);
    TrustedAuthority authority(server.AuthorityFile());
    ASSERT_TRUE(kortel::WriteFtpOptions({.tls = true}));
    server.WriteFile("/new.zip", "new");
    sandbox_.WriteFile("C:\\ws\\old.zip", "old");
    // The exception is thrown from inside the transfer and must not escape it: the caller sees
    // false, as with any other failure.
    const kortel::TransferTick tick = [] { throw std::runtime_error("the program ends"); };
    // The target already exists with other content. It has to survive, so the download may not
    // write into it before the transfer is complete.
    EXPECT_FALSE(DownloadFile(server.Settings(), "new.zip", "C:\\ws\\old.zip", tick));
    EXPECT_FALSE(UploadFile(server.Settings(), "C:\\ws\\old.zip", "up.zip", tick));
    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\old.zip"), "old");
    // The one entry is old.zip itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox_.Host("C:\\ws")),
                            std::filesystem::directory_iterator()),
              1); // no temporary file left
    // The broken upload must not leave a partial file on the server under the final name.
    EXPECT_FALSE(server.Exists("/up.zip"));
}

TEST_F(FtpModesTest, ACertificateThatIsNotVouchedForIsRefusedUntilTrusted) {
    // Each case breaks one condition alone: the first has the right name but an unknown authority,
    // the second a known authority but the wrong name. The reason shown must tell them apart.
    struct Case {
        const char* name;
        FtpServer::Tls certificate;
        bool authorityTrusted;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown authority", FtpServer::Tls::Loopback, false, "неизвестным центром"},
        {"another host's name", FtpServer::Tls::OtherName, true, "для другого имени"},
    };
    ASSERT_TRUE(kortel::WriteFtpOptions({.tls = true}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpServer server(FtpServer::Family::IPv4, c.certificate);
        // Optional, so that the authority is trusted only in the case that asks for it, and only
        // until the round ends.
        std::optional<TrustedAuthority> authority;
        if (c.authorityTrusted)
            authority.emplace(server.AuthorityFile());
        const ProgramSettings settings = server.Settings();
        sandbox_.WriteFile("C:\\up.zip", "up");

        FtpSession session;
        EXPECT_FALSE(FtpConnect(session, settings));
        ASSERT_TRUE(session.CertificateToTrust().has_value());
        // A copy, because later connects on this session change what it holds: after a successful
        // one there is no certificate left to ask about.
        const kortel::UntrustedCertificate question = *session.CertificateToTrust();
        EXPECT_EQ(question.server, server.Address());
        // 32 bytes of two hex digits each, with 31 colons between them, make 64 + 31 = 95
        // characters.
        EXPECT_EQ(question.fingerprint.size(), 32u * 3 - 1); // "AB:CD:…", SHA-256
        EXPECT_TRUE(Contains(question.reason, c.reason)) << question.reason;
        EXPECT_TRUE(Contains(session.LastFailure(), question.fingerprint));
        // A transfer meets the same refusal on its own connection, but can only return false. The
        // question to the user comes from the session.
        EXPECT_FALSE(UploadFile(settings, "C:\\up.zip", "up.zip"));
        // Another fingerprint trusted for the server changes nothing.
        ASSERT_TRUE(kortel::TrustFtpCertificate(question.server, "00:11:22"));
        EXPECT_FALSE(FtpConnect(session, settings));
        // Nothing but the handshake went to the server: no login, no data.
        for (const std::string& line : server.Commands())
            EXPECT_TRUE(line.find("USER") == std::string::npos &&
                        line.find("STOR") == std::string::npos)
                << line;

        // This replaces the wrong fingerprint stored for the same server above, so one server has
        // one trusted certificate at a time.
        ASSERT_TRUE(kortel::TrustFtpCertificate(question.server, question.fingerprint));
        EXPECT_TRUE(FtpConnect(session, settings)) << session.LastFailure();
        EXPECT_FALSE(session.CertificateToTrust().has_value());
        FtpDisconnect(session);
        // The trust is kept in the store, so the transfers, which connect by themselves, get
        // through as well.
        ListUploadAndDownload(server);
    }
}

TEST_F(FtpModesTest, AServerWithoutTlsGetsNoPassword) {
    FtpServer server; // knows no AUTH
    ASSERT_TRUE(kortel::WriteFtpOptions({.tls = true}));
    FtpSession session;
    EXPECT_FALSE(FtpConnect(session, server.Settings()));
    // The server never got as far as showing a certificate, so there is nothing to offer the user
    // for trust.
    EXPECT_FALSE(session.CertificateToTrust().has_value());
    EXPECT_TRUE(Contains(session.LastFailure(), "не включает шифрование TLS"))
        << session.LastFailure();
    // The client must give up before the login and not carry on in plain text, which would expose
    // the name and password.
    EXPECT_FALSE(HasPrefix(server.Commands(), "1 USER"));
    EXPECT_FALSE(HasPrefix(server.Commands(), "1 PASS"));
}

TEST_F(FtpModesTest, AFolderThatCannotBeEnteredIsReportedWithTheLoginFolder) {
    FtpServer server;
    server.MakeFolder("/home/tester/backup");
    // The folder exists below the login folder but not at the root, so /backup fails while
    // /home/tester/backup works.
    server.SetLoginFolder("/home/tester");
    FtpSession session;
    ASSERT_TRUE(FtpConnect(session, server.Settings("backup")));
    // The session learns this folder from the server at login and needs it later to explain the
    // failure.
    EXPECT_EQ(session.LoginFolder(), "/home/tester");
    EXPECT_FALSE(FtpChangeDir(session, "/backup"));
    const std::string failure = session.LastFailure();
    EXPECT_TRUE(Contains(failure, "550")) << failure; // the server's own answer
    EXPECT_TRUE(Contains(failure, "/home/tester")) << failure;
    // The advice joins the login folder and the folder that failed. It has no leading slash, the
    // same form in which the settings name a folder.
    EXPECT_TRUE(Contains(failure, "нужна папка home/tester/backup")) << failure;
    EXPECT_FALSE(Contains(failure, "..")) << failure; // one full stop after the answer
    EXPECT_TRUE(FtpChangeDir(session, "/home/tester/backup"));
    // A success clears the message of the failure before it, so an old reason cannot be shown for
    // a later step.
    EXPECT_EQ(session.LastFailure(), "");
    FtpDisconnect(session);

    // A server that logs in to its root gives the answer alone.
    FtpServer rooted;
    // The same session now goes to another server, so the login folder kept from the first must be
    // replaced.
    ASSERT_TRUE(FtpConnect(session, rooted.Settings()));
    EXPECT_EQ(session.LoginFolder(), "/");
    EXPECT_FALSE(FtpChangeDir(session, "/backup"));
    EXPECT_TRUE(Contains(session.LastFailure(), "550")) << session.LastFailure();
    // With the root as login folder, the path tried was already the full one, and a hint about the
    // login folder would only mislead.
    EXPECT_FALSE(Contains(session.LastFailure(), "Вход на этот сервер")) << session.LastFailure();
    FtpDisconnect(session);
}

} // namespace
