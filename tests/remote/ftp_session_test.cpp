// The FTP session against a real FTP server on loopback.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/Socket.h"
#include "remote/FtpSession.h"
#include "support/FtpServer.h"

namespace {

using kortel::Error;
using kortel::FtpChangeDir;
using kortel::FtpConnect;
using kortel::FtpCreateDir;
using kortel::FtpDeleteFile;
using kortel::FtpDisconnect;
using kortel::FtpListFiles;
using kortel::FtpRenameFile;
using kortel::FtpSession;
using kortel::ProgramSettings;
using kortel::RemoteFolder;
using kortel::test::FtpServer;
using Names = std::vector<std::string>;

// Where the first of `wanted` at or after `from` stands in the server's command log, or -1.
long IndexOf(const Names& commands, const std::string& wanted, long from = 0) {
    const auto it = std::find(commands.begin() + from, commands.end(), wanted);
    return it == commands.end() ? -1 : it - commands.begin();
}

TEST(RemoteFolder, IsTheServerFolderWithoutTrailingBackslashes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "/"},           {"backup\\", "/backup"}, {"backup\\\\", "/backup"}, {"a/b", "/a/b"},
        {"a/b/", "/a/b/"},   {"/a", "//a"},           {"a\\b\\", "/a\\b"},       {"\\", "/"},
        {"Архив", "/Архив"},
    };
    for (const auto& [serverdir, folder] : cases) {
        ProgramSettings settings;
        settings.serverdir = serverdir;
        EXPECT_EQ(RemoteFolder(settings), folder) << serverdir;
    }
}

class FtpSessionTest : public ::testing::Test {
protected:
    FtpServer server_;
    FtpSession session_;
};

TEST_F(FtpSessionTest, EntersOrCreatesTheServerFolder) {
    server_.MakeFolder("/a");
    struct Case {
        std::string serverdir;
        bool exists; // the folder is there before
        bool created;
    };
    const std::vector<Case> cases = {
        {"", true, true},          // "/" itself
        {"backup\\", false, true}, // "/backup"
        {"a/b", false, true},      // only "b", inside the existing "/a"
        {"x/y", false, false},     // "/x" is missing: MKD "/x/y" fails
        {"Архив", false, true},    // sent in Windows-1251
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverdir);
        const ProgramSettings settings = server_.Settings(c.serverdir);
        ASSERT_TRUE(FtpConnect(session_, settings));
        const std::string folder = RemoteFolder(settings);
        EXPECT_EQ(FtpChangeDir(session_, folder), c.exists);
        if (!c.exists) {
            EXPECT_EQ(FtpCreateDir(session_, "/", folder), c.created);
        }
        EXPECT_EQ(server_.Exists(folder), c.created);
        if (c.created) {
            EXPECT_TRUE(FtpChangeDir(session_, folder));
        }
        FtpDisconnect(session_);
        EXPECT_FALSE(session_.IsConnected());
    }
    EXPECT_FALSE(server_.Exists("/x"));
}

TEST_F(FtpSessionTest, ListsThePlainFilesOnly) {
    server_.WriteFile("/backup/data.zip", "some bytes");
    server_.WriteFile("/backup/empty.zip", "");
    server_.WriteFile("/backup/refused.zip", "bytes");
    server_.WriteFile("/backup/Отчёт Э.zip", "bytes");
    server_.MakeFolder("/backup/sub.zip");
    server_.RefuseSize("refused.zip");

    ASSERT_TRUE(FtpConnect(session_, server_.Settings("backup")));
    ASSERT_TRUE(FtpChangeDir(session_, "/backup"));
    Names list = {"left over"};
    FtpListFiles(session_, list);
    EXPECT_EQ(list, (Names{"data.zip", "empty.zip", "Отчёт Э.zip"}));

    // NLST in ASCII type, then binary again before the sizes are asked.
    const Names commands = server_.Commands();
    const long ascii = IndexOf(commands, "1 TYPE A");
    const long nlst = IndexOf(commands, "1 NLST");
    const long binary = IndexOf(commands, "1 TYPE I", nlst + 1);
    EXPECT_NE(ascii, -1);
    EXPECT_LT(ascii, nlst);
    EXPECT_NE(binary, -1);
    EXPECT_GT(IndexOf(commands, "1 SIZE data.zip"), binary);
    EXPECT_TRUE(session_.IsConnected());

    // An empty folder lists nothing.
    server_.MakeFolder("/void");
    ASSERT_TRUE(FtpChangeDir(session_, "/void"));
    FtpListFiles(session_, list);
    EXPECT_TRUE(list.empty());
    FtpDisconnect(session_);
}

TEST_F(FtpSessionTest, ListsFilesOfFourGibibytesAndMoreWithTheirSizes) {
    // In the order the server lists them (by name); sparse, so they take no room on the disk.
    const std::vector<std::pair<std::string, uint64_t>> files = {
        {"five.zip", uint64_t{5} << 30}, {"four.zip", uint64_t{4} << 30}, {"small.zip", 5}};
    for (const auto& [name, size] : files) {
        server_.WriteFile("/backup/" + name, "");
        std::filesystem::resize_file(server_.HostPathOf("/backup/" + name), size);
    }
    ASSERT_TRUE(FtpConnect(session_, server_.Settings("backup")));
    ASSERT_TRUE(FtpChangeDir(session_, "/backup"));
    std::vector<std::pair<std::string, uint64_t>> listed;
    for (const kortel::FtpFile& file : kortel::FtpListFilesWithSizes(session_))
        listed.emplace_back(file.name, file.size);
    EXPECT_EQ(listed, files);
    FtpDisconnect(session_);
}

TEST_F(FtpSessionTest, AFilterSparesTheSizesOfNamesThatDoNotMatter) {
    for (const char* name : {"/backup/Работа DirMyDoc.zip", "/backup/other.zip", "/backup/x.conf"})
        server_.WriteFile(name, "bytes");
    ASSERT_TRUE(FtpConnect(session_, server_.Settings("backup")));
    ASSERT_TRUE(FtpChangeDir(session_, "/backup"));
    Names offered; // what the filter saw
    Names list;
    FtpListFiles(session_, list, [&](std::string_view name) {
        offered.emplace_back(name);
        return name != "other.zip";
    });
    EXPECT_EQ(list, (Names{"x.conf", "Работа DirMyDoc.zip"}));
    EXPECT_EQ(offered, (Names{"other.zip", "x.conf", "Работа DirMyDoc.zip"}));
    const Names commands = server_.Commands();
    EXPECT_EQ(IndexOf(commands, "1 SIZE other.zip"), -1);
    EXPECT_NE(IndexOf(commands, "1 SIZE x.conf"), -1);
    FtpDisconnect(session_);
}

TEST_F(FtpSessionTest, DeletesFilesInTheCurrentFolder) {
    server_.WriteFile("/backup/old.zip", "old");
    ASSERT_TRUE(FtpConnect(session_, server_.Settings("backup")));
    ASSERT_TRUE(FtpChangeDir(session_, "/backup"));
    EXPECT_TRUE(FtpDeleteFile(session_, "old.zip"));
    EXPECT_FALSE(server_.Exists("/backup/old.zip"));
    EXPECT_FALSE(FtpDeleteFile(session_, "old.zip"));
    EXPECT_FALSE(FtpDeleteFile(session_, "a\r\nRMD /backup"));
    EXPECT_TRUE(server_.Exists("/backup"));
    FtpDisconnect(session_);
}

TEST_F(FtpSessionTest, RenamesFilesInTheCurrentFolder) {
    server_.WriteFile("/backup/a.tmp", "new");
    server_.WriteFile("/backup/b.zip", "old");
    ASSERT_TRUE(FtpConnect(session_, server_.Settings("backup")));
    ASSERT_TRUE(FtpChangeDir(session_, "/backup"));

    EXPECT_TRUE(FtpRenameFile(session_, "a.tmp", "Отчёт.zip"));
    EXPECT_EQ(server_.ReadFile("/backup/Отчёт.zip"), "new");
    EXPECT_FALSE(server_.Exists("/backup/a.tmp"));
    EXPECT_TRUE(FtpRenameFile(session_, "Отчёт.zip", "b.zip")); // this server replaces b.zip
    EXPECT_EQ(server_.ReadFile("/backup/b.zip"), "new");

    EXPECT_FALSE(FtpRenameFile(session_, "missing.zip", "c.zip"));
    EXPECT_FALSE(FtpRenameFile(session_, "b.zip", "c\r\nDELE b.zip"));
    EXPECT_FALSE(FtpRenameFile(session_, "b.zip", "日本.zip")); // no Windows-1251 form
    EXPECT_EQ(server_.ReadFile("/backup/b.zip"), "new");
    // A refused RNFR is not followed by RNTO; a new name that cannot be sent begins nothing.
    const Names commands = server_.Commands();
    const long refused = IndexOf(commands, "1 RNFR missing.zip");
    ASSERT_NE(refused, -1);
    EXPECT_EQ(commands[refused + 1].find("1 RNTO"), std::string::npos);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "1 RNFR b.zip"), 1);
    FtpDisconnect(session_);
}

TEST_F(FtpSessionTest, LoginsWithDelimitersAndCyrillicLetters) {
    const std::vector<std::pair<std::string, std::string>> logins = {{"us:er@host/x", "p@ss:w/rd"},
                                                                     {"Иван", "пароль Ё"}};
    for (const auto& [login, password] : logins) {
        SCOPED_TRACE(login);
        server_.AddUser(login, password);
        ProgramSettings settings = server_.Settings();
        settings.login = login;
        settings.paswd = password;
        EXPECT_TRUE(FtpConnect(session_, settings));
        EXPECT_TRUE(FtpChangeDir(session_, "/"));
        FtpDisconnect(session_);
    }
}

TEST_F(FtpSessionTest, AWrongPasswordOrAnUnusableServerGivesFalse) {
    ProgramSettings settings = server_.Settings();
    settings.paswd = "wrong";
    EXPECT_FALSE(FtpConnect(session_, settings));
    EXPECT_FALSE(session_.IsConnected());
    EXPECT_FALSE(FtpChangeDir(session_, "/"));
    EXPECT_FALSE(FtpCreateDir(session_, "/", "/backup"));
    EXPECT_FALSE(FtpDeleteFile(session_, "a.zip"));
    Names list;
    EXPECT_THROW(FtpListFiles(session_, list), Error);

    for (const char* value : {"127.0.0.1:notaport", "", "[::1"}) {
        settings.server = value;
        EXPECT_FALSE(FtpConnect(session_, settings)) << value;
    }
}

TEST_F(FtpSessionTest, ARefusedLoginCarriesTheServersReplyAndAHintWhereItAsksForEncryption) {
    const std::string hint = "Сервер требует шифрования: включите «Шифрование TLS» на странице "
                             "«Интернет» в установках";
    const struct {
        const char* reply; // to USER; "" for the server's own answer to a wrong password
        const char* told;
        bool hinted;
    } cases[] = {
        {"", "не принял имя или пароль: 530 Authentication failed.", false},
        {"530 Non-anonymous sessions must use encryption.",
         "отказал во входе: 530 Non-anonymous sessions must use encryption. ", true},
        {"550 SSL/TLS required on the control channel",
         "отказал во входе: 550 SSL/TLS required on the control channel. ", true},
        {"421 Sorry, cleartext sessions are not accepted on this server.",
         "отказал во входе: 421 Sorry, cleartext sessions", true},
        {"534 Request denied for policy reasons.", "отказал во входе: 534 Request denied", true},
        {"421 Too many users.", "отказал во входе: 421 Too many users.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        server_.ClearRules();
        ProgramSettings settings = server_.Settings();
        if (*c.reply)
            server_.ReplyTo("USER", c.reply);
        else
            settings.paswd = "wrong";
        EXPECT_FALSE(FtpConnect(session_, settings));
        const std::string& failure = session_.LastFailure();
        EXPECT_NE(failure.find("FTP-сервер " + server_.Address() + " " + c.told), std::string::npos)
            << failure;
        EXPECT_EQ(failure.find(hint) != std::string::npos, c.hinted) << failure;
        EXPECT_EQ(failure.find("wrong"), std::string::npos) << failure;
    }
}

TEST_F(FtpSessionTest, ARefusedPortGivesFalseAtOnce) {
    kortel::platform::Socket probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ProgramSettings settings = server_.Settings();
    settings.server = "127.0.0.1:" + std::to_string(kortel::platform::LocalAddress(probe).port);
    probe.Close();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FtpConnect(session_, settings));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(FtpChangeDir(session_, "/"));
}

TEST_F(FtpSessionTest, ASessionLeftOpenIsAbortedAndQuitBeforeTheNextLogin) {
    const ProgramSettings settings = server_.Settings("missing");
    ASSERT_TRUE(FtpConnect(session_, settings));
    EXPECT_FALSE(FtpChangeDir(session_, RemoteFolder(settings))); // the caller stops here
    EXPECT_TRUE(session_.IsConnected());

    ASSERT_TRUE(FtpConnect(session_, settings));
    const Names commands = server_.Commands();
    const long abort = IndexOf(commands, "1 ABOR");
    const long quit = IndexOf(commands, "1 QUIT");
    const long login = IndexOf(commands, "2 USER " + std::string(FtpServer::kLogin));
    EXPECT_NE(abort, -1);
    EXPECT_LT(abort, quit);
    EXPECT_LT(quit, login);
    EXPECT_LT(IndexOf(commands, "2 <connect>"), login);
    FtpDisconnect(session_);
    EXPECT_NE(IndexOf(server_.Commands(), "2 QUIT"), -1);
}

TEST_F(FtpSessionTest, ALostConnectionEndsListingAndClosingWithItsText) {
    struct Case {
        const char* command; // the server drops the connection when it gets this
        bool inListing;
    };
    for (const Case& c : {Case{"NLST", true}, Case{"SIZE", true}, Case{"ABOR", false}}) {
        SCOPED_TRACE(c.command);
        server_.ClearRules();
        server_.WriteFile("/a.zip", "a");
        ASSERT_TRUE(FtpConnect(session_, server_.Settings()));
        server_.DropConnectionOn(c.command);
        try {
            if (c.inListing) {
                Names list;
                FtpListFiles(session_, list);
            } else {
                FtpConnect(session_, server_.Settings()); // closes the open session first
            }
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(server_.Address()), std::string::npos) << text;
            EXPECT_NE(text.find("закрыл соединение"), std::string::npos) << text;
            EXPECT_EQ(text.find(FtpServer::kPassword), std::string::npos) << text;
        }
        EXPECT_FALSE(session_.IsConnected());
        FtpDisconnect(session_); // nothing left to close
    }
    server_.ClearRules();
    EXPECT_TRUE(FtpConnect(session_, server_.Settings()));
    FtpDisconnect(session_);
}

TEST_F(FtpSessionTest, ASessionTheServerHasClosedIsNotAbortedButReplaced) {
    ASSERT_TRUE(FtpConnect(session_, server_.Settings()));
    server_.DropConnectionOn("NOOP");
    session_.Client().Send("NOOP");
    ASSERT_TRUE(server_.WaitForLine("1 <dropped>"));
    server_.ClearRules();
    EXPECT_TRUE(FtpConnect(session_, server_.Settings()));
    EXPECT_EQ(IndexOf(server_.Commands(), "1 ABOR"), -1);
    FtpDisconnect(session_);
}

TEST_F(FtpSessionTest, KeepAliveHoldsASilentSessionAndReconnectReplacesOneTheServerClosed) {
    using namespace std::chrono_literals;
    server_.SetIdleTimeout(700ms);
    server_.WriteFile("/backup/a.tmp", "a");
    const ProgramSettings settings = server_.Settings("backup");
    session_.SetKeepAliveInterval(250ms);
    ASSERT_TRUE(FtpConnect(session_, settings));
    ASSERT_TRUE(FtpChangeDir(session_, "/backup"));
    kortel::FtpKeepAlive(session_); // just after a command: nothing to do
    EXPECT_EQ(IndexOf(server_.Commands(), "1 NOOP"), -1);

    // Called as often as a transfer ticks, for longer than the server lets a session idle.
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    int calls = 0;
    for (; std::chrono::steady_clock::now() < end; ++calls) {
        kortel::FtpKeepAlive(session_);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(session_.IsConnected());
    const Names commands = server_.Commands();
    const auto noops = std::count(commands.begin(), commands.end(), "1 NOOP");
    EXPECT_GT(noops, 0);
    EXPECT_LT(noops, calls / 5); // once per interval, not once per call
    EXPECT_TRUE(kortel::FtpReconnect(session_, settings, "/backup")); // still there: kept
    EXPECT_EQ(IndexOf(server_.Commands(), "2 <connect>"), -1);

    // Left silent, the session is closed by the server; the next one enters the folder.
    std::this_thread::sleep_for(1200ms);
    EXPECT_FALSE(FtpRenameFile(session_, "a.tmp", "a.zip"));
    EXPECT_TRUE(kortel::FtpReconnect(session_, settings, "/backup")) << session_.LastFailure();
    EXPECT_TRUE(FtpRenameFile(session_, "a.tmp", "a.zip")) << session_.LastFailure();
    EXPECT_NE(IndexOf(server_.Commands(), "2 CWD /backup"), -1);
    FtpDisconnect(session_);
}

TEST_F(FtpSessionTest, DataThatStopsMovingClosesTheSessionForTheNextOne) {
    server_.WriteFile("/backup/stall.zip", std::string(1024 * 1024, 's'));
    server_.Stall("stall.zip");
    const ProgramSettings settings = server_.Settings("backup");
    session_.Client().SetReplyTimeout(std::chrono::milliseconds(1000));
    ASSERT_TRUE(FtpConnect(session_, settings));
    ASSERT_TRUE(FtpChangeDir(session_, "/backup"));
    size_t received = 0;
    try {
        session_.Client().ReceiveData("RETR stall.zip",
                                      [&](std::string_view piece) { received += piece.size(); });
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("(RETR): передача данных остановилась"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(received, 64u * 1024);
    EXPECT_FALSE(session_.IsConnected());
    ASSERT_TRUE(kortel::FtpReconnect(session_, settings, "/backup")) << session_.LastFailure();
    Names list;
    FtpListFiles(session_, list);
    EXPECT_EQ(list, Names{"stall.zip"});
    FtpDisconnect(session_);
}

// A session whose sends can be made to fail as if the connection broke.
class BreakableCalls : public kortel::platform::SocketCalls {
public:
    bool broken = false;
    ssize_t Send(int fd, const void* data, size_t size) override {
        if (broken) {
            errno = EPIPE;
            return -1;
        }
        return SocketCalls::Send(fd, data, size);
    }
};

TEST_F(FtpSessionTest, AConnectionLostWhileQuitIsSentThrows) {
    BreakableCalls calls;
    FtpSession session(calls);
    ASSERT_TRUE(FtpConnect(session, server_.Settings()));
    calls.broken = true;
    EXPECT_THROW(FtpDisconnect(session), Error);
    EXPECT_FALSE(session.IsConnected());
}

TEST(FtpSessionIPv6, WorksOverIPv6WithEprt) {
    if (!kortel::test::HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback address";
    FtpServer server(FtpServer::Family::IPv6);
    server.WriteFile("/backup/a.zip", "a");
    FtpSession session;
    ASSERT_TRUE(FtpConnect(session, server.Settings("backup")));
    ASSERT_TRUE(FtpChangeDir(session, "/backup"));
    Names list;
    FtpListFiles(session, list);
    EXPECT_EQ(list, Names{"a.zip"});
    EXPECT_NE(IndexOf(server.Commands(), "1 NLST"), -1);
    const Names commands = server.Commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
        return c.rfind("1 EPRT |2|::1|", 0) == 0;
    }));
    FtpDisconnect(session);
}

} // namespace
