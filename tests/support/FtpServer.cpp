/*
 * Runs a Python FTP server as a child process and steers it through files in a temporary folder of
 * its own. Users and misbehaviour rules are kept in members, and each change writes the whole
 * config.json again for the running server to read. What the server was asked comes back through
 * commands.log, while test files are placed in and read from its root folder directly on disk.
 * TrustedAuthority is separate: it points SSL_CERT_FILE at a certificate for as long as it lives.
 */
#include "support/FtpServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/ServerProcess.h"
#include "support/TestPaths.h"

namespace kortel::test {

namespace fs = std::filesystem;

namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte of a Cyrillic letter would be negative and pass the test
        // for below 0x20. As unsigned it goes through unchanged, so UTF-8 stays UTF-8.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            // Seven bytes are needed: backslash, u, four digits and the closing NUL.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + JsonString(items[i]);
    return out + "]";
}

std::string MakeFolderOfOwn() {
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // real path.
    std::string pattern = (fs::temp_directory_path() / "kortel-ftp-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the FTP server's folder");
    return pattern;
}

} // namespace

// A socket of this family can often be opened where no ::1 address is set up, so the answer comes
// from binding to it. The port stays zero, which lets the system pick a free one.
bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

FtpServer::FtpServer(Family family, Tls tls)
    : folder_(MakeFolderOfOwn()), root_(folder_ + "/root"),
      host_(family == Family::IPv6 ? "::1" : "127.0.0.1"), tls_(tls) {
    BypassProxiesForLoopback();
    fs::create_directories(root_);
    users_.push_back({kLogin, kPassword});
    // The configuration has to be on disk before the process starts, as its path is passed on the
    // command line.
    WriteConfig();
    try {
        process_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{kSystemPython,
                                     std::string(kSourceDir) + "/tests/support/ftp_server.py",
                                     folder_ + "/config.json", folder_ + "/commands.log", host_},
            folder_ + "/server.log");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the folder is removed here.
        // The error_code form does not throw, which lets the original exception reach the caller.
        std::error_code error;
        fs::remove_all(folder_, error);
        throw;
    }
}

FtpServer::~FtpServer() {
    // The process goes first, so that the folder is not deleted from under a running server.
    process_.reset();
    std::error_code error;
    fs::remove_all(folder_, error);
}

int FtpServer::Port() const {
    return process_->Port();
}

std::string FtpServer::Address() const {
    const std::string port = std::to_string(Port());
    return host_.find(':') != std::string::npos ? "[" + host_ + "]:" + port : host_ + ":" + port;
}

// Gives the built-in user, not one added by AddUser, and leaves dirsave at its default.
ProgramSettings FtpServer::Settings(const std::string& serverdir) const {
    ProgramSettings settings;
    settings.server = Address();
    settings.serverdir = serverdir;
    settings.login = kLogin;
    settings.paswd = kPassword;
    return settings;
}

// Writes the complete state each time, so the setters need no knowledge of each other. A setter
// that did not call it would leave the running server with the old rules.
void FtpServer::WriteConfig() const {
    std::vector<std::string> users;
    std::string text = "{\"root\": " + JsonString(root_) + ", \"encoding\": \"cp1251\",\n";
    text += " \"users\": [";
    for (size_t i = 0; i < users_.size(); ++i) {
        // The std::string around the literal is needed, since two plain literals cannot be joined
        // with a plus sign.
        text += (i ? ", " : "") + std::string("{\"login\": ") + JsonString(users_[i].login) +
                ", \"password\": " + JsonString(users_[i].password) + "}";
    }
    text +=
        "],\n \"refuse_size\": " + JsonList(refuseSize_) + ",\n \"drop_on\": " + JsonList(dropOn_) +
        ",\n \"refuse_rename_onto_existing\": " + (refuseRenameOntoExisting_ ? "true" : "false");
    text += ",\n \"replies\": [";
    for (size_t i = 0; i < replies_.size(); ++i)
        text += std::string(i ? ", " : "") + "{\"id\": " + std::to_string(replies_[i].id) +
                ", \"command\": " + JsonString(replies_[i].command) +
                ", \"reply\": " + JsonString(replies_[i].reply) +
                ", \"from\": " + std::to_string(replies_[i].from) + "}";
    text += "],\n \"max_connections\": " + std::to_string(connectionLimit_);
    text += ",\n \"stall\": " + JsonList(stalled_) + ",\n \"damage\": " + JsonList(damaged_) +
            ",\n \"trickle\": {";
    for (size_t i = 0; i < trickled_.size(); ++i)
        text += std::string(i ? ", " : "") + JsonString(trickled_[i].name) + ": [" +
                std::to_string(trickled_[i].bytes) + ", " +
                std::to_string(trickled_[i].pause.count()) + "]";
    text += "}";
    text += ",\n \"login_folder\": " + JsonString(loginFolder_) +
            ",\n \"unreachable_client\": " + (failActive_ ? "true" : "false") +
            ",\n \"idle_timeout_ms\": " + std::to_string(idleTimeout_.count());
    // Without TLS the key is left out altogether.
    if (tls_ != Tls::None)
        text += ",\n \"tls\": " + JsonString(tls_ == Tls::Loopback ? "loopback" : "other-name");
    text += "}\n";
    // Written beside and renamed, so that the running server never reads half a file.
    const std::string path = folder_ + "/config.json";
    {
        // The block around the stream closes it, and so writes out its buffer, before the file
        // takes its final name.
        std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            throw std::runtime_error("cannot write the FTP server's configuration");
    }
    // Both names are in one folder, so the rename replaces the old file in a single step.
    fs::rename(path + ".new", path);
}

void FtpServer::AddUser(const std::string& login, const std::string& password) {
    users_.push_back({login, password});
    WriteConfig();
}

void FtpServer::RefuseSize(const std::string& argument) {
    refuseSize_.push_back(argument);
    WriteConfig();
}

void FtpServer::DropConnectionOn(const std::string& command) {
    dropOn_.push_back(command);
    WriteConfig();
}

void FtpServer::RefuseRenameOntoExisting() {
    refuseRenameOntoExisting_ = true;
    WriteConfig();
}

void FtpServer::ReplyTo(const std::string& command, const std::string& reply, int from) {
    // The counter is shared by all servers of the process and is not reset by ClearRules, so two
    // rules with the same command and reply still have different ids.
    static int lastId = 0;
    replies_.push_back({++lastId, command, reply, from});
    WriteConfig();
}

void FtpServer::Stall(const std::string& name) {
    stalled_.push_back(name);
    WriteConfig();
}

void FtpServer::DamageOnTheWay(const std::string& name) {
    damaged_.push_back(name);
    WriteConfig();
}

void FtpServer::Trickle(const std::string& name, size_t bytes, std::chrono::milliseconds pause) {
    trickled_.push_back({name, bytes, pause});
    WriteConfig();
}

void FtpServer::LimitConnections(int count) {
    connectionLimit_ = count;
    WriteConfig();
}

void FtpServer::SetIdleTimeout(std::chrono::milliseconds timeout) {
    idleTimeout_ = timeout;
    WriteConfig();
}

void FtpServer::SetLoginFolder(const std::string& serverPath) {
    // The folder is created before the configuration names it, so the server is not sent to one
    // that does not exist yet.
    MakeFolder(serverPath);
    loginFolder_ = serverPath;
    WriteConfig();
}

void FtpServer::FailActiveConnections() {
    failActive_ = true;
    WriteConfig();
}

// Takes back the misbehaviour rules with a single write. Users, the login folder and the idle
// timeout are kept, so a test that changed those has to set them again itself.
void FtpServer::ClearRules() {
    refuseSize_.clear();
    dropOn_.clear();
    refuseRenameOntoExisting_ = false;
    replies_.clear();
    connectionLimit_ = 0;
    stalled_.clear();
    damaged_.clear();
    trickled_.clear();
    failActive_ = false;
    WriteConfig();
}

std::string FtpServer::AuthorityFile() const {
    // An empty string means that there is no certificate to trust. Otherwise the path can be
    // handed to TrustedAuthority, and it is valid only while this server's folder exists.
    return tls_ == Tls::None ? std::string() : folder_ + "/ca.pem";
}

TrustedAuthority::TrustedAuthority(const std::string& certificateFile) {
    // The old value is copied because setenv may invalidate the pointer that getenv returned.
    if (const char* value = std::getenv("SSL_CERT_FILE"))
        previous_ = value;
    ::setenv("SSL_CERT_FILE", certificateFile.c_str(), 1);
}

TrustedAuthority::~TrustedAuthority() {
    // A variable that was not set before is removed, not set to empty. Nested objects must end in
    // reverse order, or an older value comes back too late.
    if (previous_)
        ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}

// Reads the log anew on each call, and a missing log gives an empty list. Only the first tab of a
// line becomes a space, so any later tab stays part of the argument.
std::vector<std::string> FtpServer::Commands() const {
    std::ifstream in(folder_ + "/commands.log", std::ios::binary);
    std::vector<std::string> commands;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            line[tab] = ' ';
        commands.push_back(line);
    }
    return commands;
}

// Looks at least once, then every 10 ms for up to 20 seconds, and returns false on timeout without
// failing the test itself. The line must match in full, in the form Commands() gives, with a space
// after the command. Lines logged before the call count too, so waiting for a repeated command
// needs ClearCommands first.
bool FtpServer::WaitForLine(const std::string& line) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        const auto commands = Commands();
        if (std::find(commands.begin(), commands.end(), line) != commands.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void FtpServer::ClearCommands() {
    // Opening with trunc empties the log in place, and the temporary stream closes at once.
    std::ofstream(folder_ + "/commands.log", std::ios::trunc);
}

// A path with or without the leading slash means the same file: a/b and /a/b both lie below root_.
std::string FtpServer::HostPathOf(const std::string& serverPath) const {
    return serverPath.empty() || serverPath.front() != '/' ? root_ + "/" + serverPath
                                                           : root_ + serverPath;
}

void FtpServer::WriteFile(const std::string& serverPath, const std::string& bytes) const {
    const fs::path path = HostPathOf(serverPath);
    // Creates missing parent folders, so a test can place a file deep in the tree in one call.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A missing file gives an empty string, just as an empty one does. Exists tells the two apart.
std::string FtpServer::ReadFile(const std::string& serverPath) const {
    std::ifstream in(HostPathOf(serverPath), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool FtpServer::Exists(const std::string& serverPath) const {
    return fs::exists(HostPathOf(serverPath));
}

void FtpServer::MakeFolder(const std::string& serverPath) const {
    fs::create_directories(HostPathOf(serverPath));
}

} // namespace kortel::test
