#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A loopback server program run by a test: started without a shell, its standard output
// read until it names its port, its standard error written to a log file, and ended
// (SIGTERM, then SIGKILL) when the object goes. Should the test program die first, the
// system ends the server too, so nothing is left running.
namespace kortel::test {

class ServerProcess {
public:
    // Starts argv[0] with the arguments and waits (at most 20 s) for the first output line
    // that holds "port <n>" or "PORT <n>". Throws std::runtime_error when it does not come.
    ServerProcess(const std::vector<std::string>& argv, const std::string& logFile);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return port_; }

    // Ends the server and waits for it.
    void Stop();

private:
    pid_t pid_ = -1;
    int output_ = -1; // read end of the server's standard output, kept open while it runs
    int port_ = 0;
};

// The Python of the system, which has the pyftpdlib package (not a python3 found on PATH).
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// Lets libcurl reach loopback directly whatever proxy the environment names.
void BypassProxiesForLoopback();

} // namespace kortel::test
