// The session and the transfers against a real vsftpd with TLS on loopback: vsftpd insists
// that every data connection resume the control connection's TLS session, and it logs in
// to a folder of the host without a chroot.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "remote/FtpOptions.h"
#include "remote/FtpSession.h"
#include "remote/Transfers.h"
#include "support/FtpServer.h"
#include "support/Sandbox.h"
#include "support/VsftpdServer.h"

namespace {

using kortel::FtpSession;
using kortel::ProgramSettings;
using kortel::test::Sandbox;
using kortel::test::TrustedAuthority;
using kortel::test::VsftpdLimits;
using kortel::test::VsftpdServer;
using Names = std::vector<std::string>;

class VsftpdTest : public ::testing::Test {
protected:
    void SetUp() override { Start({}); }

    void Start(const VsftpdLimits& limits) {
        if (!VsftpdServer::Program())
            GTEST_SKIP() << "vsftpd is missing: run tools/install-deps";
        server_ = std::make_unique<VsftpdServer>(limits);
        authority_ = std::make_unique<TrustedAuthority>(server_->AuthorityFile());
    }

    // The server folder setting for a folder below the login folder: its full path.
    std::string ServerDir(const std::string& below) const {
        return server_->Root().substr(1) + "/" + below;
    }

    Sandbox sandbox_;
    std::unique_ptr<VsftpdServer> server_;
    std::unique_ptr<TrustedAuthority> authority_;
};

TEST_F(VsftpdTest, ListsUploadsDownloadsAndRenamesOverTls) {
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        ASSERT_TRUE(kortel::WriteFtpOptions({.passive = passive, .tls = true}));
        const std::string folder = passive ? "passive" : "active";
        const ProgramSettings settings = server_->Settings(ServerDir(folder));
        sandbox_.WriteFile("C:\\up.zip", std::string(3 * 1024 * 1024, 'u'));

        FtpSession session;
        ASSERT_TRUE(kortel::FtpConnect(session, settings)) << session.LastFailure();
        const std::string remote = kortel::RemoteFolder(settings);
        ASSERT_TRUE(kortel::FtpCreateDir(session, "/", remote)) << session.LastFailure();
        ASSERT_TRUE(kortel::UploadFile(settings, "C:\\up.zip", "a.tmp"));
        EXPECT_TRUE(kortel::FtpRenameFile(session, "a.tmp", "Отчёт.zip")) << session.LastFailure();
        Names list;
        kortel::FtpListFiles(session, list);
        EXPECT_EQ(list, Names{"Отчёт.zip"});
        ASSERT_TRUE(kortel::DownloadFile(settings, "Отчёт.zip", "C:\\down.zip"));
        EXPECT_TRUE(sandbox_.ReadFile("C:\\down.zip") == std::string(3 * 1024 * 1024, 'u'));
        EXPECT_TRUE(kortel::FtpDeleteFile(session, "Отчёт.zip"));
        kortel::FtpListFiles(session, list);
        EXPECT_TRUE(list.empty());
        kortel::FtpDisconnect(session);
    }
}

TEST_F(VsftpdTest, AFolderFromTheRootThatIsNotThereNamesTheLoginFolder) {
    ASSERT_TRUE(kortel::WriteFtpOptions({.passive = true, .tls = true}));
    FtpSession session;
    ASSERT_TRUE(kortel::FtpConnect(session, server_->Settings("backup")));
    EXPECT_EQ(session.LoginFolder(), server_->Root());
    EXPECT_FALSE(kortel::FtpChangeDir(session, "/backup"));
    const std::string failure = session.LastFailure();
    EXPECT_NE(failure.find("550"), std::string::npos) << failure;
    EXPECT_NE(failure.find("нужна папка " + ServerDir("backup")), std::string::npos) << failure;
    kortel::FtpDisconnect(session);
}

TEST_F(VsftpdTest, ALoginWithoutTlsIsToldToTurnItOn) {
    ASSERT_TRUE(kortel::WriteFtpOptions({.passive = true, .tls = false}));
    FtpSession session;
    EXPECT_FALSE(kortel::FtpConnect(session, server_->Settings("")));
    const std::string failure = session.LastFailure();
    EXPECT_NE(failure.find("отказал во входе: 530 "), std::string::npos) << failure;
    EXPECT_NE(failure.find("Сервер требует шифрования: включите «Шифрование TLS»"),
              std::string::npos)
        << failure;
}

// A server with an idle limit and a rate limit: vsftpd closes a session that sends no
// command for its idle limit, also while the transfers beside it run for longer on
// connections of their own, and it takes an upload's data slowly.
class VsftpdLimitsTest : public VsftpdTest {
protected:
    void SetUp() override { Start({.idleSeconds = 1, .bytesPerSecond = 200'000}); }
};

TEST_F(VsftpdLimitsTest, AnUploadThatOutlastsTheLimitLeavesTheSessionToRenameIt) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(kortel::WriteFtpOptions({.passive = true, .tls = true}));
    const ProgramSettings settings = server_->Settings(ServerDir("kept"));
    const std::string remote = kortel::RemoteFolder(settings);
    sandbox_.WriteFile("C:\\up.zip", std::string(500'000, 'u')); // 2.5 s

    FtpSession session;
    session.SetKeepAliveInterval(300ms);
    ASSERT_TRUE(kortel::FtpConnect(session, settings)) << session.LastFailure();
    ASSERT_TRUE(kortel::FtpCreateDir(session, "/", remote)) << session.LastFailure();
    const kortel::TransferTick keepAlive = [&] { kortel::FtpKeepAlive(session); };
    ASSERT_TRUE(kortel::UploadFile(settings, "C:\\up.zip", "a.tmp", keepAlive));
    EXPECT_TRUE(session.IsConnected());
    EXPECT_TRUE(kortel::FtpRenameFile(session, "a.tmp", "a.zip")) << session.LastFailure();

    // Silent for longer than the limit, the session is gone; a new one takes over.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(kortel::FtpRenameFile(session, "a.zip", "b.zip"));
    ASSERT_TRUE(kortel::FtpReconnect(session, settings, remote)) << session.LastFailure();
    EXPECT_TRUE(kortel::FtpRenameFile(session, "a.zip", "b.zip")) << session.LastFailure();
    Names list;
    kortel::FtpListFiles(session, list);
    EXPECT_EQ(list, Names{"b.zip"});
    kortel::FtpDisconnect(session);
}

// Through the session itself the transfers are no idle time: it outlasts them and renames.
TEST_F(VsftpdLimitsTest, TransfersThroughTheSessionOutlastTheLimit) {
    ASSERT_TRUE(kortel::WriteFtpOptions({.passive = true, .tls = true}));
    const ProgramSettings settings = server_->Settings(ServerDir("session"));
    const std::string remote = kortel::RemoteFolder(settings);
    const std::string content(500'000, 'u'); // 2.5 s each way
    sandbox_.WriteFile("C:\\up.zip", content);

    FtpSession session;
    ASSERT_TRUE(kortel::FtpConnect(session, settings)) << session.LastFailure();
    ASSERT_TRUE(kortel::FtpCreateDir(session, "/", remote)) << session.LastFailure();
    std::string failure;
    ASSERT_TRUE(kortel::FtpUploadFile(session, "C:\\up.zip", "a.tmp", &failure)) << failure;
    ASSERT_TRUE(kortel::FtpDownloadFile(session, "a.tmp", "C:\\down.zip", &failure)) << failure;
    EXPECT_TRUE(kortel::FtpRenameFile(session, "a.tmp", "a.zip")) << session.LastFailure();
    EXPECT_TRUE(sandbox_.ReadFile("C:\\down.zip") == content);
    kortel::FtpDisconnect(session);
}

TEST_F(VsftpdLimitsTest, AnUploadTheServerTakesSlowlyIsNoStalledOne) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(kortel::WriteFtpOptions({.passive = true, .tls = true}));
    const ProgramSettings settings = server_->Settings(ServerDir(""));
    const std::string content(600'000, 's'); // 3 s at the server's rate
    sandbox_.WriteFile("C:\\slow.zip", content);
    std::string failure;
    EXPECT_TRUE(kortel::UploadFile(settings, "C:\\slow.zip", "slow.zip", {}, &failure, 800ms))
        << failure;
    std::ifstream in(server_->Root() + "/slow.zip", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == content);
}

} // namespace
