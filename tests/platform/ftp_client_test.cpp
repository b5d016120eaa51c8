// The FTP client over the socket seam: a socket pair stands for the server, and scripted
// socket calls give short reads and writes, EINTR and lost connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "platform/Error.h"
#include "platform/FtpClient.h"

namespace {

using kortel::Error;
using kortel::platform::FtpClient;
using kortel::platform::FtpReply;
using kortel::platform::Socket;
using kortel::platform::SocketAddress;
using kortel::platform::SocketCalls;

class ScriptedCalls : public SocketCalls {
public:
    size_t maxChunk = static_cast<size_t>(-1); // short reads and writes
    int interruptedReceives = 0;               // the next receives fail with EINTR
    int interruptedPolls = 0;                  // the next polls fail with EINTR
    int interruptedSends = 0;                  // the next sends fail with EINTR
    int receiveError = 0;                      // every receive fails with this errno
    int sendError = 0;                         // every send fails with this errno
    size_t floodBytes = 0;                     // receives return this many bytes of noise
    size_t floodTaken = 0;                     // noise bytes received so far
    std::function<void()> beforePoll;          // runs once, at the first poll

    ssize_t Receive(int fd, void* buffer, size_t size) override {
        if (interruptedReceives > 0) {
            --interruptedReceives;
            errno = EINTR;
            return -1;
        }
        if (receiveError != 0) {
            errno = receiveError;
            return -1;
        }
        if (floodTaken < floodBytes) {
            const size_t n = std::min(size, floodBytes - floodTaken);
            std::fill_n(static_cast<char*>(buffer), n, 'x');
            floodTaken += n;
            return static_cast<ssize_t>(n);
        }
        return SocketCalls::Receive(fd, buffer, std::min(size, maxChunk));
    }
    ssize_t Send(int fd, const void* data, size_t size) override {
        if (interruptedSends > 0) {
            --interruptedSends;
            errno = EINTR;
            return -1;
        }
        if (sendError != 0) {
            errno = sendError;
            return -1;
        }
        return SocketCalls::Send(fd, data, std::min(size, maxChunk));
    }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        if (beforePoll) {
            auto hook = std::move(beforePoll);
            beforePoll = nullptr;
            hook();
        }
        if (interruptedPolls > 0) {
            --interruptedPolls;
            errno = EINTR;
            return -1;
        }
        if (floodTaken < floodBytes) {
            fds[0].revents = POLLIN;
            return 1;
        }
        return SocketCalls::Poll(fds, count, timeoutMs);
    }
};

// A client attached to one end of a socket pair; the test plays the server at the other.
class FtpClientSeam : public ::testing::Test {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        client_.Attach(Socket(fds[0]), "test");
        server_ = fds[1];
        client_.SetReplyTimeout(std::chrono::milliseconds(2000));
    }
    void TearDown() override {
        if (server_ >= 0)
            close(server_);
    }
    void ServerSays(const std::string& bytes) {
        ASSERT_EQ(write(server_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string ServerHears() {
        std::string heard;
        char buffer[256];
        for (ssize_t got; (got = read(server_, buffer, sizeof buffer)) > 0;)
            heard.append(buffer, static_cast<size_t>(got));
        return heard;
    }
    void ServerHangsUp() {
        close(server_);
        server_ = -1;
    }

    ScriptedCalls calls_;
    FtpClient client_{calls_};
    int server_ = -1;
};

TEST_F(FtpClientSeam, ReadsRepliesThroughShortReadsAndInterruptions) {
    calls_.maxChunk = 1;
    calls_.interruptedReceives = 3;
    calls_.interruptedPolls = 2;
    // The reply arrives only once the client waits for it, so that polling is exercised.
    calls_.beforePoll = [this] {
        ServerSays("220-Welcome\r\n to the\r\n220 server\r\n200 ok\r\n");
    };
    const FtpReply greeting = client_.ReadReply();
    EXPECT_EQ(greeting.code, 220);
    EXPECT_EQ(greeting.lines.size(), 3u);
    const FtpReply next = client_.ReadReply();
    EXPECT_EQ(next.code, 200);
    EXPECT_TRUE(client_.IsOpen());
}

TEST_F(FtpClientSeam, SendsWholeLinesThroughShortWritesAndInterruptions) {
    calls_.maxChunk = 1;
    calls_.interruptedSends = 3;
    ServerSays("250 ok\r\n");
    EXPECT_EQ(client_.Command("CWD /backup").code, 250);
    EXPECT_EQ(ServerHears(), "CWD /backup\r\n");
}

TEST_F(FtpClientSeam, LostConnectionsThrowAndLeaveTheClientClosed) {
    struct Case {
        const char* name;
        std::function<void(FtpClientSeam&)> lose;
        const char* text;
    };
    const Case cases[] = {
        {"closed by the server", [](FtpClientSeam& t) { t.ServerHangsUp(); },
         "сервер закрыл соединение"},
        {"reset", [](FtpClientSeam& t) { t.calls_.receiveError = ECONNRESET; },
         "соединение потеряно"},
        {"half a reply, then closed",
         [](FtpClientSeam& t) {
             t.ServerSays("211-first line\r\n");
             t.ServerHangsUp();
         },
         "сервер закрыл соединение"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        calls_ = ScriptedCalls();
        SetUp();
        c.lose(*this);
        try {
            client_.ReadReply();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        EXPECT_FALSE(client_.IsOpen());
    }
}

TEST_F(FtpClientSeam, NoReplyWithinTheTimeOutThrows) {
    client_.SetReplyTimeout(std::chrono::milliseconds(50));
    EXPECT_THROW(client_.ReadReply(), Error);
    EXPECT_FALSE(client_.IsOpen());
}

TEST_F(FtpClientSeam, AFailedSendNamesTheCommandButNeverItsArgument) {
    calls_.sendError = EPIPE;
    try {
        client_.Command("PASS s3cr3t:word");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("PASS"), std::string::npos) << text;
        EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    }
    EXPECT_FALSE(client_.IsOpen());
}

TEST_F(FtpClientSeam, RefusesLinesThatWouldSmuggleACommand) {
    EXPECT_THROW(client_.Command("DELE a\r\nDELE b"), Error);
    EXPECT_THROW(client_.Command(std::string("CWD a\0b", 7)), Error);
    EXPECT_TRUE(client_.IsOpen());
    EXPECT_EQ(ServerHears(), "");
}

TEST_F(FtpClientSeam, NoticesAServerThatHasClosedAndDropsUnaskedReplies) {
    ServerSays("421 Idle time-out\r\n");
    EXPECT_TRUE(client_.IsOpen()); // still open: the unasked reply is dropped
    ServerSays("250 ok\r\n");
    EXPECT_EQ(client_.Command("CWD /").code, 250);
    ServerHangsUp();
    EXPECT_FALSE(client_.IsOpen());
}

TEST_F(FtpClientSeam, AServerThatKeepsTalkingUnaskedIsGivenUp) {
    // Without a bound, the check before a command would read such a server for ever.
    calls_.floodBytes = size_t{256} * 1024 * 1024;
    EXPECT_FALSE(client_.IsOpen());
    EXPECT_LT(calls_.floodTaken, size_t{1024} * 1024);
}

TEST_F(FtpClientSeam, AReplyWaitedForBrieflyMayNotCome) {
    EXPECT_FALSE(client_.ReadReplyWithin(std::chrono::milliseconds(20)).has_value());
    EXPECT_FALSE(client_.IsOpen());
}

// Opens the data connection that a PORT line announces and sends `data` over it.
void ConnectBackAndSend(const std::string& portLine, const std::string& bytes) {
    unsigned h[4], p[2];
    ASSERT_EQ(sscanf(portLine.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0],
                     &p[1]),
              6);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(p[0] << 8 | p[1]));
    address.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
    Socket data(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(data.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(write(data.Fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// One connection of a server played by the test over TCP on loopback: it greets, answers
// PORT with 200 (first connecting back and sending `data` when there is any) and answers
// NLST with `nlstReply` in one write (repeated for as long as the client listens when
// `repeat` is set), then waits until the client goes.
void PlayServer(const Socket& listener, const std::string& data, const std::string& nlstReply,
                bool repeat) {
    pollfd waiting{listener.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 10'000), 1);
    Socket control(accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(control.IsOpen());
    const auto say = [&](const std::string& text) {
        ASSERT_EQ(write(control.Fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    say("220 hello\r\n");
    std::string heard, portLine;
    char buffer[256];
    for (ssize_t got; (got = read(control.Fd(), buffer, sizeof buffer)) > 0;) {
        heard.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = heard.find("\r\n")) != std::string::npos;) {
            const std::string line = heard.substr(0, end);
            heard.erase(0, end + 2);
            if (line.rfind("PORT ", 0) == 0) {
                portLine = line;
                say("200 ok\r\n");
            } else if (line == "NLST") {
                if (!data.empty())
                    ConnectBackAndSend(portLine, data);
                say(nlstReply);
                while (repeat &&
                       send(control.Fd(), nlstReply.data(), nlstReply.size(), MSG_NOSIGNAL) > 0) {
                }
            }
        }
    }
}

TEST(FtpClientData, AFinalReplyThatCameWithTheFirstOneIsNotWaitedFor) {
    struct Case {
        const char* name;
        std::string data;
        std::string nlstReply;
        int code;          // the final reply returned, or 0 when the client throws
        const char* error; // a part of the error text
    };
    const Case cases[] = {
        // In active mode the server's failure to connect back points to passive mode.
        {"no data connection", "", "150 Opening\r\n425 Can't open data connection\r\n", 0,
         "включите «Пассивный режим»"},
        {"data sent before both replies", "a.zip\r\nb.zip\r\n",
         "150 Opening\r\n226 Transfer complete\r\n", 226, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socket listener =
            kortel::platform::ListenOn(SocketAddress{AF_INET, "127.0.0.1", 0}, "test");
        std::thread server(PlayServer, std::cref(listener), c.data, c.nlstReply, false);
        FtpClient client;
        client.SetReplyTimeout(std::chrono::milliseconds(5000));
        const auto start = std::chrono::steady_clock::now();
        std::string received;
        try {
            EXPECT_EQ(
                client.Connect("127.0.0.1", kortel::platform::LocalAddress(listener).port).code,
                220);
            const FtpReply reply =
                client.ReceiveData("NLST", [&](std::string_view piece) { received += piece; });
            EXPECT_EQ(reply.code, c.code);
        } catch (const Error& e) {
            EXPECT_EQ(c.code, 0) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
        EXPECT_EQ(received, c.data);
        EXPECT_EQ(client.IsOpen(), c.code != 0);
        client.Close();
        server.join();
    }
}

TEST(FtpClientData, EndlessPreliminaryRepliesRunIntoTheTimeOut) {
    Socket listener = kortel::platform::ListenOn(SocketAddress{AF_INET, "127.0.0.1", 0}, "test");
    std::thread server(PlayServer, std::cref(listener), std::string(), "150 Still opening\r\n",
                       true);
    FtpClient client;
    client.SetReplyTimeout(std::chrono::milliseconds(1000));
    EXPECT_EQ(client.Connect("127.0.0.1", kortel::platform::LocalAddress(listener).port).code, 220);
    const auto start = std::chrono::steady_clock::now();
    try {
        client.ReceiveData("NLST", [](std::string_view) {});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("время ожидания"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10'000));
    EXPECT_FALSE(client.IsOpen());
    server.join();
}

TEST(PortCommand, AnnouncesIPv4WithPortAndIPv6WithEprt) {
    EXPECT_EQ(kortel::platform::PortCommand(SocketAddress{AF_INET, "127.0.0.1", 0x1234}),
              "PORT 127,0,0,1,18,52");
    EXPECT_EQ(kortel::platform::PortCommand(SocketAddress{AF_INET6, "::1", 50000}),
              "EPRT |2|::1|50000|");
}

TEST(ConnectTcp, ARefusedPortFailsWithoutWaiting) {
    // A port that was free a moment ago: nothing listens there.
    Socket probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const uint16_t port = kortel::platform::LocalAddress(probe).port;
    probe.Close();

    FtpClient client;
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Connect("127.0.0.1", port);
        ADD_FAILURE() << "connected";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("в соединении отказано"), std::string::npos)
            << e.what();
    }
    // Far below the 60 s reply time-out: a refusal is not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

} // namespace
