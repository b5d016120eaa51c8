// Uploads and downloads against real FTP and HTTP servers on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ReplacingFile.h"
#include "remote/FtpSession.h"
#include "remote/Transfers.h"
#include "support/FtpServer.h"
#include "support/HttpServer.h"
#include "support/Sandbox.h"

namespace {

using kortel::DownloadFile;
using kortel::DownloadUrl;
using kortel::FtpSession;
using kortel::ProgramSettings;
using kortel::UploadFile;
using kortel::test::FtpServer;
using kortel::test::HttpServer;
using kortel::test::Sandbox;

namespace fs = std::filesystem;

// Bytes that no buffer holds at once and in which a shifted or dropped block shows.
std::string LargeContent(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The names in a host folder (to see that no temporary file is left behind).
std::vector<std::string> FolderNames(const std::string& hostFolder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(hostFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TransfersTest : public ::testing::Test {
protected:
    Sandbox sandbox_;
    FtpServer server_;
};

TEST_F(TransfersTest, UploadsAndDownloadsLargeAndCyrillicFiles) {
    const std::string large = LargeContent(5 * 1024 * 1024 + 123);
    sandbox_.WriteFile("C:\\ws\\big.zip", large);
    sandbox_.WriteFile("C:\\ws\\Отчёт Э.zip", "отчёт");
    server_.MakeFolder("/backup");
    const ProgramSettings settings = server_.Settings("backup\\");

    EXPECT_TRUE(UploadFile(settings, "C:\\ws\\big.zip", "big.zip"));
    EXPECT_TRUE(UploadFile(settings, "C:\\ws\\Отчёт Э.zip", "Отчёт Э.zip"));
    EXPECT_TRUE(server_.ReadFile("/backup/big.zip") == large);
    EXPECT_EQ(server_.ReadFile("/backup/Отчёт Э.zip"), "отчёт");

    EXPECT_TRUE(DownloadFile(settings, "big.zip", "C:\\ws\\copy.zip"));
    EXPECT_TRUE(sandbox_.ReadFile("C:\\ws\\copy.zip") == large);
    EXPECT_TRUE(DownloadFile(settings, "Отчёт Э.zip", "C:\\ws\\Копия.zip"));
    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\Копия.zip"), "отчёт");

    // Transfers are binary and active, each on a connection of its own.
    const auto commands = server_.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "1 TYPE I"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "4 <connect>"), commands.end());
    for (const std::string& c : commands) {
        EXPECT_EQ(c.find("PASV"), std::string::npos) << c;
        EXPECT_EQ(c.find("EPSV"), std::string::npos) << c;
    }
}

TEST_F(TransfersTest, TicksComeWhileATransferRuns) {
    const std::string large = LargeContent(8 * 1024 * 1024);
    sandbox_.WriteFile("C:\\ws\\big.zip", large);
    const ProgramSettings settings = server_.Settings("");
    int ticks = 0;
    const kortel::TransferTick tick = [&] { ++ticks; };
    EXPECT_TRUE(UploadFile(settings, "C:\\ws\\big.zip", "big.zip", tick));
    EXPECT_GT(ticks, 0);
    ticks = 0;
    EXPECT_TRUE(DownloadFile(settings, "big.zip", "C:\\ws\\copy.zip", tick));
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(sandbox_.ReadFile("C:\\ws\\copy.zip") == large);
}

TEST_F(TransfersTest, AnEmptyServerFolderMeansTheServerRoot) {
    sandbox_.WriteFile("C:\\ws\\a.zip", "a");
    const ProgramSettings settings = server_.Settings("");
    EXPECT_TRUE(UploadFile(settings, "C:\\ws\\a.zip", "a.zip"));
    EXPECT_EQ(server_.ReadFile("/a.zip"), "a");
    EXPECT_TRUE(DownloadFile(settings, "a.zip", "C:\\ws\\b.zip"));
    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\b.zip"), "a");
    const auto commands = server_.Commands();
    for (const char* line : {"1 CWD /", "1 STOR a.zip", "2 CWD /", "2 RETR a.zip"})
        EXPECT_NE(std::find(commands.begin(), commands.end(), line), commands.end()) << line;
}

TEST_F(TransfersTest, LoginsWithDelimitersReachTheConfiguredServerAsTheConfiguredUser) {
    const std::string login = "us:er@127.0.0.2/x", password = "p@ss:w/rd#?";
    server_.AddUser(login, password);
    ProgramSettings settings = server_.Settings("backup\\");
    settings.login = login;
    settings.paswd = password;
    server_.MakeFolder("/backup");
    sandbox_.WriteFile("C:\\ws\\a.zip", "a");

    EXPECT_TRUE(UploadFile(settings, "C:\\ws\\a.zip", "a b.zip"));
    EXPECT_TRUE(DownloadFile(settings, "a b.zip", "C:\\ws\\c.zip"));
    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\c.zip"), "a");
    // The same login and password written into an ftp URL, percent-encoded.
    EXPECT_TRUE(DownloadUrl("ftp://us%3Aer%40127.0.0.2%2Fx:p%40ss%3Aw%2Frd%23%3F@127.0.0.1:" +
                                std::to_string(server_.Port()) + "/backup/a%20b.zip",
                            "C:\\ws\\d.zip"));
    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\d.zip"), "a");

    const auto commands = server_.Commands();
    for (int connection = 1; connection <= 3; ++connection) {
        const std::string user = std::to_string(connection) + " USER " + login;
        EXPECT_NE(std::find(commands.begin(), commands.end(), user), commands.end()) << user;
    }
}

TEST_F(TransfersTest, FailuresGiveFalseAndLeaveTheLocalFileAsItWas) {
    sandbox_.WriteFile("C:\\ws\\a.zip", "a");
    sandbox_.WriteFile("C:\\ws\\keep.zip", "precious");
    server_.MakeFolder("/backup");
    ProgramSettings settings = server_.Settings("backup");

    EXPECT_FALSE(UploadFile(settings, "C:\\ws\\missing.zip", "m.zip"));
    EXPECT_FALSE(UploadFile(server_.Settings("nowhere"), "C:\\ws\\a.zip", "a.zip"));
    EXPECT_FALSE(DownloadFile(settings, "missing.zip", "C:\\ws\\keep.zip"));
    EXPECT_FALSE(DownloadFile(settings, "a.zip", "C:\\nofolder\\a.zip"));

    ProgramSettings wrong = settings;
    wrong.paswd = "wrong";
    EXPECT_FALSE(UploadFile(wrong, "C:\\ws\\a.zip", "a.zip"));
    server_.WriteFile("/backup/a.zip", "new");
    EXPECT_FALSE(DownloadFile(wrong, "a.zip", "C:\\ws\\keep.zip"));
    const std::string url = "ftp://tester:secret@" + server_.Address() + "/backup/";
    EXPECT_FALSE(DownloadUrl(url + "missing.zip", "C:\\ws\\keep.zip"));
    EXPECT_FALSE(DownloadUrl("ftp://tester:wrong@" + server_.Address() + "/backup/a.zip",
                             "C:\\ws\\keep.zip"));
    EXPECT_FALSE(DownloadUrl(url + "a.zip?type=i", "C:\\ws\\keep.zip"));

    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\keep.zip"), "precious");
    EXPECT_EQ(FolderNames(sandbox_.Host("C:\\ws")),
              (std::vector<std::string>{"a.zip", "keep.zip"}));
    EXPECT_EQ(server_.ReadFile("/backup/a.zip"), "new");
}

TEST_F(TransfersTest, ARefusedTransferSaysWhatTheServerReplied) {
    sandbox_.WriteFile("C:\\ws\\a.zip", "a");
    server_.WriteFile("/backup/there.zip", "there");
    const ProgramSettings settings = server_.Settings("backup");
    ProgramSettings wrong = settings;
    wrong.paswd = "wrong";
    FtpSession session; // holds one connection while the limit case runs
    const struct {
        const char* what;
        std::function<void()> arrange;
        bool upload;
        ProgramSettings settings;
        std::string local, remote;
        std::string told; // a part of the failure
    } cases[] = {
        {"the third upload refused",
         [&] { server_.ReplyTo("STOR", "553 Could not create file.", 3); }, true, settings,
         "C:\\ws\\a.zip", "c.zip",
         "FTP-сервер " + server_.Address() + " не принял файл c.zip: 553 Could not create file."},
        {"too many connections",
         [&] {
             ASSERT_TRUE(kortel::FtpConnect(session, settings));
             server_.LimitConnections(1);
         },
         true, settings, "C:\\ws\\a.zip", "a.zip",
         "не принимает соединения: 421 Too many connections"},
        {"the connection lost", [&] { server_.DropConnectionOn("RETR"); }, false, settings,
         "C:\\ws\\b.zip", "there.zip", "(RETR): сервер закрыл соединение"},
        {"no such file", [] {}, false, settings, "C:\\ws\\b.zip", "Отчёт.zip",
         "не отдал файл Отчёт.zip: 550 "},
        {"no such folder", [] {}, true, server_.Settings("nowhere"), "C:\\ws\\a.zip", "a.zip",
         "не открыл папку /nowhere: 550 "},
        {"a wrong password", [] {}, false, wrong, "C:\\ws\\b.zip", "there.zip",
         "не принял имя или пароль: 530 "},
        {"no local file", [] {}, true, settings, "C:\\ws\\missing.zip", "m.zip",
         "Не удалось открыть"},
        {"a drive not mapped", [] {}, false, settings, "Q:\\b.zip", "there.zip",
         "Путь Q:\\b.zip недоступен на этом компьютере"},
    };
    // The first two uploads of the first case go up.
    cases[0].arrange();
    for (int i = 0; i < 2; ++i) {
        std::string failure = "untouched";
        EXPECT_TRUE(UploadFile(settings, "C:\\ws\\a.zip", "a.zip", {}, &failure));
        EXPECT_EQ(failure, "untouched");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != &cases[0]) {
            c.arrange();
        }
        std::string failure;
        const bool done = c.upload ? UploadFile(c.settings, c.local, c.remote, {}, &failure)
                                   : DownloadFile(c.settings, c.remote, c.local, {}, &failure);
        EXPECT_FALSE(done);
        EXPECT_NE(failure.find(c.told), std::string::npos) << failure;
        EXPECT_EQ(failure.find("wrong"), std::string::npos) << failure;
        EXPECT_EQ(failure.find(FtpServer::kPassword), std::string::npos) << failure;
        server_.ClearRules();
        kortel::FtpDisconnect(session);
    }
    EXPECT_FALSE(server_.Exists("/backup/c.zip"));
}

TEST_F(TransfersTest, ATransferWhoseDataStopsMovingEndsSayingSo) {
    using namespace std::chrono_literals;
    server_.WriteFile("/backup/stall.zip", LargeContent(1024 * 1024));
    server_.WriteFile("/backup/other.zip", "other");
    server_.Stall("stall.zip");
    sandbox_.WriteFile("C:\\ws\\keep.zip", "precious");
    // More than the system's buffers on both ends take in while the server reads nothing.
    sandbox_.WriteFile("C:\\ws\\big.zip", LargeContent(16 * 1024 * 1024));
    const ProgramSettings settings = server_.Settings("backup");
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        std::string failure;
        const bool done =
            upload ? UploadFile(settings, "C:\\ws\\big.zip", "stall.zip", {}, &failure, 1s)
                   : DownloadFile(settings, "stall.zip", "C:\\ws\\keep.zip", {}, &failure, 1s);
        EXPECT_FALSE(done);
        EXPECT_NE(
            failure.find(std::string(upload ? "(STOR)" : "(RETR)") +
                         ": передача данных остановилась: за 1 с не передано ни одного байта"),
            std::string::npos)
            << failure;
        // The server is none the worse for it.
        EXPECT_TRUE(DownloadFile(settings, "other.zip", "C:\\ws\\other.zip", {}, nullptr, 1s));
    }
    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\keep.zip"), "precious");
    EXPECT_EQ(FolderNames(sandbox_.Host("C:\\ws")),
              (std::vector<std::string>{"big.zip", "keep.zip", "other.zip"}));
}

// The same through one session: one login for every file, in the session's folder; a stall
// or a refusal ends that transfer with its reason, and the session opens again for the
// rest. A file larger than the caller allows is not taken into memory.
TEST_F(TransfersTest, TransfersThroughTheSessionShareItsLogin) {
    using namespace std::chrono_literals;
    const std::string large = LargeContent(3 * 1024 * 1024 + 7);
    sandbox_.WriteFile("C:\\ws\\big.zip", large);
    sandbox_.WriteFile("C:\\ws\\keep.zip", "precious");
    server_.WriteFile("/backup/stall.zip", LargeContent(1024 * 1024));
    server_.WriteFile("/backup/small.txt", "12345");
    server_.Stall("stall.zip");
    server_.LimitConnections(1);
    const ProgramSettings settings = server_.Settings("backup");
    FtpSession session;
    ASSERT_TRUE(kortel::FtpConnect(session, settings)) << session.LastFailure();
    ASSERT_TRUE(kortel::FtpChangeDir(session, "/backup"));
    session.Client().SetReplyTimeout(1s);

    std::string failure;
    ASSERT_TRUE(kortel::FtpUploadFile(session, "C:\\ws\\big.zip", "Отчёт.zip", &failure))
        << failure;
    kortel::platform::DiskSyncBatch batch(sandbox_.Host("C:\\ws"));
    ASSERT_TRUE(kortel::FtpDownloadFile(session, "Отчёт.zip", "C:\\ws\\copy.zip", &failure, &batch))
        << failure;
    batch.Flush();
    EXPECT_TRUE(server_.ReadFile("/backup/Отчёт.zip") == large);
    EXPECT_TRUE(sandbox_.ReadFile("C:\\ws\\copy.zip") == large);
    EXPECT_EQ(kortel::FtpFetchSmallFile(session, "small.txt", 5), "12345");
    EXPECT_EQ(kortel::FtpFetchSmallFile(session, "small.txt", 4, &failure), std::nullopt);
    EXPECT_NE(failure.find("small.txt больше, чем может быть"), std::string::npos) << failure;
    ASSERT_TRUE(kortel::FtpReconnect(session, settings, "/backup")) << session.LastFailure();

    EXPECT_FALSE(kortel::FtpDownloadFile(session, "missing.zip", "C:\\ws\\keep.zip", &failure));
    EXPECT_EQ(failure, "FTP-сервер " + server_.Address() +
                           " не отдал файл missing.zip: 550 No such file or directory.");
    EXPECT_FALSE(kortel::FtpDownloadFile(session, "stall.zip", "C:\\ws\\keep.zip", &failure));
    EXPECT_NE(failure.find("(RETR): передача данных остановилась: за 1 с"), std::string::npos)
        << failure;
    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\keep.zip"), "precious");
    EXPECT_EQ(FolderNames(sandbox_.Host("C:\\ws")),
              (std::vector<std::string>{"big.zip", "copy.zip", "keep.zip"}));

    const auto commands = server_.Commands();
    EXPECT_EQ(std::count_if(
                  commands.begin(), commands.end(),
                  [](const std::string& line) { return line.find(" PASS ") != std::string::npos; }),
              2); // the first login, and the one after the oversized file closed the session
    kortel::FtpDisconnect(session);
}

TEST_F(TransfersTest, ADownloadThatMovesSlowlyIsWaitedFor) {
    using namespace std::chrono_literals;
    // Six pieces 400 ms apart: two seconds in all, twice the time-out.
    const std::string content = LargeContent(6 * 10'000);
    server_.WriteFile("/slow.zip", content);
    server_.Trickle("slow.zip", 10'000, 400ms);
    sandbox_.MakeFolder("C:\\ws");
    std::string failure;
    EXPECT_TRUE(DownloadFile(server_.Settings(), "slow.zip", "C:\\ws\\slow.zip", {}, &failure, 1s))
        << failure;
    EXPECT_TRUE(sandbox_.ReadFile("C:\\ws\\slow.zip") == content);
}

TEST_F(TransfersTest, DownloadsOverIPv6) {
    if (!kortel::test::HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback address";
    FtpServer server6(FtpServer::Family::IPv6);
    server6.WriteFile("/a.zip", "six");
    sandbox_.WriteFile("C:\\ws\\up.zip", "up");
    EXPECT_TRUE(DownloadFile(server6.Settings(), "a.zip", "C:\\ws\\a.zip"));
    EXPECT_EQ(sandbox_.ReadFile("C:\\ws\\a.zip"), "six");
    EXPECT_TRUE(UploadFile(server6.Settings(), "C:\\ws\\up.zip", "up.zip"));
    EXPECT_EQ(server6.ReadFile("/up.zip"), "up");
}

TEST(DownloadUrl, FetchesOverHttpAndKeepsTheOldFileOnAnError) {
    Sandbox sandbox;
    HttpServer http;
    const std::string large = LargeContent(3 * 1024 * 1024);
    http.WriteFile("kortel/download/version.txt", "2.1\r\n");
    http.WriteFile("big.bin", large);
    http.WriteFile("empty.txt", "");
    sandbox.WriteFile("C:\\Program\\version.ini", "old");

    EXPECT_TRUE(DownloadUrl(http.Url("kortel/download/version.txt"), "C:\\Program\\version.ini"));
    EXPECT_EQ(sandbox.ReadFile("C:\\Program\\version.ini"), "2.1\r\n");
    EXPECT_TRUE(DownloadUrl(http.Url("big.bin"), "C:\\Program\\big.bin"));
    EXPECT_TRUE(sandbox.ReadFile("C:\\Program\\big.bin") == large);
    EXPECT_TRUE(DownloadUrl(http.Url("empty.txt"), "C:\\Program\\empty.txt"));
    EXPECT_TRUE(fs::exists(sandbox.Host("C:\\Program\\empty.txt")));

    EXPECT_FALSE(DownloadUrl(http.Url("missing.txt"), "C:\\Program\\version.ini"));
    EXPECT_EQ(sandbox.ReadFile("C:\\Program\\version.ini"), "2.1\r\n");
    const std::string local = sandbox.WriteFile("C:\\local.txt", "local");
    EXPECT_FALSE(DownloadUrl("file://" + local, "C:\\Program\\local.txt"));
    EXPECT_FALSE(DownloadUrl("not a url", "C:\\Program\\x"));
    EXPECT_EQ(FolderNames(sandbox.Host("C:\\Program")),
              (std::vector<std::string>{"big.bin", "empty.txt", "version.ini"}));
}

} // namespace
