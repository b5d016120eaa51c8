/*
 * Runs child programs for tests and manages the life of a loopback server. Both constructors call
 * Start to fork the program, then wait for a sign of readiness: a port number read from its
 * output, or an accepted connection on a known port. Stop ends the process group and closes the
 * pipe; a positive pid_ means there is still a child to end and reap, and a non-negative output_
 * means a pipe to close. FreeLoopbackPort and RunProgram serve callers that choose the port
 * themselves or need a helper program to finish first.
 */
#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace kortel::test {

namespace {

// The number after "port " (any letter case) in a line of output, else 0.
int PortIn(const std::string& line) {
    // The bound guarantees a character after the word. In "port 2121" the match is at 0 and atoi
    // reads from index 5, giving 2121. Without a digit there the search goes on.
    for (size_t at = 0; at + 5 < line.size(); ++at) {
        const std::string word = line.substr(at, 5);
        if ((word == "port " || word == "PORT ") &&
            std::isdigit(static_cast<unsigned char>(line[at + 5])))
            return std::atoi(line.c_str() + at + 5);
    }
    return 0;
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::string& logFile) {
    Start(argv, logFile);
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (port_ == 0) {
        // Recomputed on each pass, so the 20 seconds cover the whole wait and not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd entry{output_, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) == 0)
            break;
        char buffer[512];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means that no process holds the write end any more, so no port line can come.
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
        // Only complete lines are searched. If "port 21" and "21\n" arrive in separate reads,
        // parsing the first piece at once would give 21 instead of 2121.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            if (port_ == 0)
                port_ = PortIn(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (port_ == 0) {
        // The destructor does not run for an object whose constructor throws, so the child must be
        // ended here.
        Stop();
        // Names argv[1], the script when argv[0] is an interpreter, or argv[0] when it stands
        // alone.
        throw std::runtime_error("the server " + argv.at(std::min<size_t>(1, argv.size() - 1)) +
                                 " did not start; see " + logFile);
    }
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::string& logFile,
                             int port) {
    Start(argv, logFile);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before each probe, so a server that ends early is reported at once and not after
        // 20 seconds. This call reaps it, so pid_ is cleared to keep Stop from signalling a number
        // the system may have given away.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended = true;
            pid_ = -1;
            break;
        }
        // A fresh socket for each try, since one whose connect failed cannot be relied on for
        // another. The server sees the successful probe as a connection that closes at once.
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool accepted =
            ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (accepted) {
            port_ = port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    throw std::runtime_error("the server " + argv.at(0) + (ended ? " ended" : " did not start") +
                             "; see " + logFile);
}

void ServerProcess::Start(const std::vector<std::string>& argv, const std::string& logFile) {
    // Built before the fork, because allocating memory in the child is not async-signal-safe. The
    // pointers refer to the strings of argv, and execv does no PATH search, so argv[0] must be a
    // path.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps these descriptors out of other programs the test starts. The copies dup2
    // makes do not carry the flag, so the server keeps its 0, 1 and 2.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, the death signal would never come; a
        // changed parent id reveals that.
        if (::getppid() != parent)
            ::_exit(126);
        ::setpgid(0, 0); // the server and what it forks end together
        ::dup2(null, 0);
        ::dup2(pipeFds[1], 1);
        if (log >= 0)
            ::dup2(log, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (log >= 0)
        ::close(log);
    if (null >= 0)
        ::close(null);
    // Held open after the port is known: with no reader, the server's next print would bring it
    // SIGPIPE.
    output_ = pipeFds[0];
    if (pid_ < 0) {
        ::close(output_);
        throw std::runtime_error("fork failed");
    }
    ::setpgid(pid_, pid_); // also here, so that Stop reaches the group whoever runs first
}

ServerProcess::~ServerProcess() {
    Stop();
}

// May be called again, as the destructor does after an explicit Stop: both parts reset their field
// when done. A negative number given to kill addresses the whole group.
void ServerProcess::Stop() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waited for without reaping: until it is reaped, its number and its group's cannot
        // go to another process, so the group's leftovers can still be ended safely.
        for (;;) {
            siginfo_t info{};
            // While the server still runs, waitid returns 0 and leaves si_pid at 0, hence the
            // zeroed info on each pass.
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == pid_)
                break;
            // After five seconds of grace comes SIGKILL, which cannot be caught, so the wait that
            // follows needs no WNOHANG.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(-pid_, SIGKILL);
                ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(-pid_, SIGKILL); // what the server forked and left behind
        // Only this reaps the server and frees its number, so it must follow the last kill.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Closed after the server has ended, so output printed during its shutdown still has a reader.
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

int FreeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, which lets the system choose one; getsockname then reads the choice
    // back. Closing the probe frees the port again, so callers must be ready to find it taken.
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(probe);
        throw std::runtime_error("no free port");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

// Waits without a time limit. If execv fails, the child exits with 127 and that is returned; -1
// stands for a failed fork or wait, or an end by signal.
int RunProgram(const std::vector<std::string>& argv, const std::string& logFile) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (log >= 0)
        ::close(log);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Changes the environment of the whole process and does not put it back; programs started later
// inherit it.
void BypassProxiesForLoopback() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                             "FTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    ::setenv("no_proxy", "127.0.0.1,::1,localhost", 1);
}

} // namespace kortel::test
