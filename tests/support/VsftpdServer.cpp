/*
 * Sets up a private vsftpd in a temporary folder. The constructor finds the program and makes the
 * folder; Start then fills it with the login root, the certificates and a configuration, and
 * launches a ServerProcess on a free port. Address and Settings hand that port to the code under
 * test. The folder must outlive the process, which reads its configuration there and writes its
 * logs there, so the destructor ends the server first.
 */
#include "support/VsftpdServer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/ServerProcess.h"
#include "support/TestPaths.h"

namespace kortel::test {

namespace fs = std::filesystem;

namespace {

// What the fixture asks of vsftpd; the folder, the port and the certificate are added.
constexpr const char* kConfiguration = R"(listen=YES
listen_address=127.0.0.1
background=NO
run_as_launching_user=YES
anonymous_enable=YES
ftp_username=nobody
no_anon_password=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=YES
log_ftp_protocol=YES
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
)";

} // namespace

std::optional<std::string> VsftpdServer::Program() {
    // The installed program is preferred; the unpacked one is used only when the first cannot be
    // executed.
    for (const char* path : {"/usr/sbin/vsftpd", kUnpackedProgram}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

VsftpdServer::VsftpdServer(const VsftpdLimits& limits) {
    const auto program = Program();
    if (!program)
        throw std::runtime_error("vsftpd is missing: run tools/install-deps");
    std::string pattern = (fs::temp_directory_path() / "kortel-vsftpd-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the vsftpd folder");
    folder_ = pattern;
    try {
        Start(*program, limits);
    } catch (...) {
        // When Start throws, the destructor will not run, so the folder is removed here. The
        // error_code form keeps a failed removal from replacing the exception being passed on.
        std::error_code error;
        fs::remove_all(folder_, error);
        throw;
    }
}

void VsftpdServer::Start(const std::string& program, const VsftpdLimits& limits) {
    root_ = folder_ + "/root";
    fs::create_directories(root_);
    fs::create_directories(folder_ + "/empty");
    const std::string log = folder_ + "/server.log";
    // Comes before the launch because the configuration names server.pem in this folder, for both
    // certificate and key.
    if (RunProgram({kSystemPython, std::string(kSourceDir) + "/tests/support/make_certificates.py",
                    folder_, "loopback"},
                   log) != 0)
        throw std::runtime_error("cannot make the certificates; see " + log);
    // A port free a moment ago may be taken by the time vsftpd binds it: then again.
    for (int attempt = 0; !process_; ++attempt) {
        // Each attempt takes a new port and rewrites the configuration to match, so port_ ends up
        // as the one the running server uses.
        port_ = FreeLoopbackPort();
        const std::string config = folder_ + "/vsftpd.conf";
        {
            // The inner block closes the stream, so the whole text is on disk before vsftpd reads
            // it.
            std::ofstream out(config, std::ios::trunc);
            out << kConfiguration << "listen_port=" << port_ << "\nanon_root=" << root_
                << "\nvsftpd_log_file=" << folder_ << "/protocol.log\nsecure_chroot_dir=" << folder_
                << "/empty\nrsa_cert_file=" << folder_
                << "/server.pem\nrsa_private_key_file=" << folder_ << "/server.pem\n";
            // Zero writes no line and leaves vsftpd's default in force; idleSeconds = 2 adds
            // "idle_session_timeout=2".
            if (limits.idleSeconds > 0)
                out << "idle_session_timeout=" << limits.idleSeconds << "\n";
            if (limits.bytesPerSecond > 0)
                out << "anon_max_rate=" << limits.bytesPerSecond << "\n";
        }
        try {
            // Returns once the port accepts connections. If it throws, process_ stays null and the
            // loop goes round again.
            process_ = std::make_unique<ServerProcess>(std::vector<std::string>{program, config},
                                                       log, port_);
        } catch (const std::runtime_error&) {
            // Attempts count from 0, so the third failure is the one passed to the caller.
            if (attempt == 2)
                throw;
        }
    }
}

VsftpdServer::~VsftpdServer() {
    // Members are destroyed only after this body, so without the reset the folder would vanish
    // under a running server.
    process_.reset();
    std::error_code error;
    fs::remove_all(folder_, error);
}

std::string VsftpdServer::Address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Other fields keep the initial values of ProgramSettings. As the server runs without a chroot, an
// absolute `serverdir` is a host path, such as one below Root().
ProgramSettings VsftpdServer::Settings(const std::string& serverdir) const {
    ProgramSettings settings;
    settings.server = Address();
    settings.serverdir = serverdir;
    settings.login = "anonymous";
    settings.paswd = "";
    return settings;
}

} // namespace kortel::test
