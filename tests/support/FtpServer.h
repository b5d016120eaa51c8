#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/Records.h"

// A real FTP server on loopback for a test (pyftpdlib, run by /usr/bin/python3): started on
// a free port by the constructor, stopped and its folder removed by the destructor. It
// serves a folder of its own as "/" and speaks Windows-1251 on the control connection, as
// the program does. Tests can add users at any time, make it refuse SIZE for a name or
// drop the connection on a command, and read back every command it received.
//
//   kortel::test::FtpServer server;                      // user "tester", password "secret"
//   kortel::ProgramSettings settings = server.Settings("backup");
//   server.WriteFile("/backup/a.zip", "...");
//   ... FtpConnect(session, settings) ...
//   EXPECT_EQ(server.ReadFile("/backup/b.zip"), "...");
namespace kortel::test {

class ServerProcess;

// True when this machine has the IPv6 loopback address (some containers have none); tests
// of IPv6 skip themselves otherwise.
bool HasIPv6Loopback();

class FtpServer {
public:
    enum class Family { IPv4, IPv6 };

    // Explicit TLS, required on the control and the data connections, with a certificate
    // made for the test and signed by a test authority (AuthorityFile), which names the
    // loopback addresses and "localhost", or only another host.
    enum class Tls { None, Loopback, OtherName };

    explicit FtpServer(Family family = Family::IPv4, Tls tls = Tls::None);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    static constexpr const char* kLogin = "tester";
    static constexpr const char* kPassword = "secret";

    // "127.0.0.1" or "::1", the port, and both as a `server` setting value
    // ("127.0.0.1:2121", "[::1]:2121").
    const std::string& Host() const { return host_; }
    int Port() const;
    std::string Address() const;

    // Server settings that reach this server as the user kLogin.
    ProgramSettings Settings(const std::string& serverdir = "") const;

    // Users: login and password may hold any character (":", "@", "/", Cyrillic).
    void AddUser(const std::string& login, const std::string& password);

    // SIZE with exactly this argument (as the server decodes it) is answered with 550.
    void RefuseSize(const std::string& argument);

    // Receiving this command (upper-case word: "NLST", "SIZE", "ABOR") closes the control
    // connection at once, without a reply.
    void DropConnectionOn(const std::string& command);

    // RNTO onto a name that exists is answered with 550, as some servers do.
    void RefuseRenameOntoExisting();

    // This command (upper-case word: "EPSV") is answered with this reply line and nothing
    // else happens ("502 EPSV not implemented."): from the `from`-th such command received
    // after this call on, over all connections ("refuse the third STOR").
    void ReplyTo(const std::string& command, const std::string& reply, int from = 1);

    // With this many connections open, a further one is refused at once with "421 Too many
    // connections from the same IP address."; 0 for no limit.
    void LimitConnections(int count);

    // A connection made from now on that sends no command for this long is told "421
    // Control connection timed out." and closed, as servers with an idle limit do.
    void SetIdleTimeout(std::chrono::milliseconds timeout);

    // RETR of this name (as the server decodes it) sends the first 64 KiB of the file and
    // then nothing more until the client goes; STOR of it opens the data connection and
    // never reads from it (plain FTP only): transfers that stall.
    void Stall(const std::string& name);

    // RETR of this name sends `bytes` of the file at a time, with a pause of `pause` before
    // each but the first: a transfer that moves slowly.
    // RETR of a file of this name sends it whole, with one byte of its middle changed.
    void DamageOnTheWay(const std::string& name);

    void Trickle(const std::string& name, size_t bytes, std::chrono::milliseconds pause);

    // Each login starts in this folder ("/home/tester") instead of "/", as on a server
    // without a chroot; the folder is made.
    void SetLoginFolder(const std::string& serverPath);

    // Active data connections fail: the server connects back to a closed port instead of
    // the one PORT or EPRT names, as when the client is behind NAT, and replies 425.
    void FailActiveConnections();

    // Forgets the refusals, drops, replies, the connection limit, the paced transfers and
    // the failures.
    void ClearRules();

    // The test authority's certificate (PEM) that signed the server's certificate, for
    // TrustedAuthority; empty without TLS.
    std::string AuthorityFile() const;

    // The commands received, in order: "<connection number> <command line>" (connections
    // count from 1 and also show up as "<n> <connect>"; PASS arguments read "******").
    // A connection closed by DropConnectionOn adds "<n> <dropped>" once it is closed.
    std::vector<std::string> Commands() const;
    void ClearCommands();

    // Waits (at most 20 s) until the command log holds this line; false if it never came.
    bool WaitForLine(const std::string& line) const;

    // The host folder served as "/", and helpers on paths below it ("/a/b.txt").
    const std::string& Root() const { return root_; }
    std::string HostPathOf(const std::string& serverPath) const;
    void WriteFile(const std::string& serverPath, const std::string& bytes) const;
    std::string ReadFile(const std::string& serverPath) const;
    bool Exists(const std::string& serverPath) const;
    void MakeFolder(const std::string& serverPath) const;

private:
    struct User {
        std::string login, password;
    };
    void WriteConfig() const;

    std::string folder_; // the fixture's own folder: root/, config, command log, server log
    std::string root_;
    std::string host_;
    std::vector<User> users_;
    std::vector<std::string> refuseSize_;
    std::vector<std::string> dropOn_;
    bool refuseRenameOntoExisting_ = false;
    struct ReplyRule {
        int id; // new for every rule, so that the server counts each from its start
        std::string command, reply;
        int from;
    };
    std::vector<ReplyRule> replies_;
    int connectionLimit_ = 0;
    std::vector<std::string> stalled_;
    std::vector<std::string> damaged_;
    struct TrickleRule {
        std::string name;
        size_t bytes;
        std::chrono::milliseconds pause;
    };
    std::vector<TrickleRule> trickled_;
    std::string loginFolder_;
    std::chrono::milliseconds idleTimeout_{0}; // 0: the library's own (300 s)
    bool failActive_ = false;
    Tls tls_;
    std::unique_ptr<ServerProcess> process_;
};

// Makes the test authority of a TLS FtpServer one of "the system's" authorities (through
// SSL_CERT_FILE) for as long as it lives.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::string& certificateFile);
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace kortel::test
