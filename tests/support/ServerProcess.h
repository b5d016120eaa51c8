#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A loopback server program run by a test: started without a shell in a process group of
// its own, its standard output read until it names its port (or a port it was given
// accepts connections), its standard error written to a log file, and ended with the
// processes it forked (SIGTERM, then SIGKILL) when the object goes. Should the test
// program die first, the system ends the server too, so nothing is left running.
namespace kortel::test {

class ServerProcess {
public:
    // Starts argv[0] with the arguments and waits (at most 20 s) for the first output line
    // that holds "port <n>" or "PORT <n>". Throws std::runtime_error when it does not come.
    ServerProcess(const std::vector<std::string>& argv, const std::string& logFile);

    // Starts a server told its port by its arguments or configuration, and waits (at most
    // 20 s) until 127.0.0.1:port accepts a connection. Throws std::runtime_error when it
    // does not, or when the server ends first (the port was taken meanwhile).
    ServerProcess(const std::vector<std::string>& argv, const std::string& logFile, int port);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return port_; }

    // Ends the server and waits for it.
    void Stop();

private:
    void Start(const std::vector<std::string>& argv, const std::string& logFile);

    pid_t pid_ = -1;
    int output_ = -1; // read end of the server's standard output, kept open while it runs
    int port_ = 0;
};

// The Python of the system, which has the pyftpdlib package (not a python3 found on PATH).
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// Lets libcurl reach loopback directly whatever proxy the environment names.
void BypassProxiesForLoopback();

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// Runs a program without a shell and waits for it: its exit status, or -1 when it could not
// be run or ended by a signal. Its output goes to the log file.
int RunProgram(const std::vector<std::string>& argv, const std::string& logFile);

} // namespace kortel::test
