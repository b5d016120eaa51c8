#pragma once

#include <memory>
#include <optional>
#include <string>

#include "settings/Records.h"

// A real vsftpd on loopback for a test, on a free port, started by the constructor and
// ended with its sessions by the destructor: explicit TLS required on the control and the
// data connections, with vsftpd's own rule that a data connection resume the control
// connection's TLS session; passive and active data connections; anonymous login that may
// upload, rename and delete. It runs as the user who runs the test and without a chroot,
// so the server's paths are the host's: a login starts in Root(), a folder that no
// program of ours could guess ("/tmp/kortel-vsftpd-…/root").
//
// vsftpd is not installed as a service (its package would start a system FTP server):
// tools/install-deps unpacks it into kUnpackedProgram.
namespace kortel::test {

class ServerProcess;

// What the server allows a session, where a test needs less than vsftpd's defaults.
struct VsftpdLimits {
    int idleSeconds = 0;    // idle_session_timeout: a silent session is closed (default 300)
    int bytesPerSecond = 0; // anon_max_rate: the speed of each transfer (default unlimited)
};

class VsftpdServer {
public:
    static constexpr const char* kUnpackedProgram =
        "/var/cache/kortel-tests/vsftpd/usr/sbin/vsftpd";

    // The vsftpd program, installed or unpacked; nothing when there is none.
    static std::optional<std::string> Program();

    explicit VsftpdServer(const VsftpdLimits& limits = {});
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    // "127.0.0.1:port".
    std::string Address() const;

    // Server settings with the anonymous login and `serverdir` as given.
    ProgramSettings Settings(const std::string& serverdir) const;

    // The host folder where a login starts, which the server names by the same path.
    const std::string& Root() const { return root_; }

    // The test authority's certificate, for TrustedAuthority (FtpServer.h).
    std::string AuthorityFile() const { return folder_ + "/ca.pem"; }

private:
    void Start(const std::string& program, const VsftpdLimits& limits);

    std::string folder_;
    std::string root_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> process_;
};

} // namespace kortel::test
