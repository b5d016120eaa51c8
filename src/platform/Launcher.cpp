#include "platform/Launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

extern char** environ;

namespace kortel::platform {

namespace {

LaunchRecorder& Recorder() {
    static LaunchRecorder recorder;
    return recorder;
}

std::string& Opener() {
    static std::string opener;
    return opener;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it holds a "/", else the first match on PATH.
std::string ResolveProgram(const std::string& program) {
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return IsExecutableFile(program) ? program : std::string();
    const char* pathVariable = std::getenv("PATH");
    const std::string path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find(':', begin);
        if (end == std::string::npos)
            end = path.size();
        // An empty PATH entry is the working folder.
        std::string candidate = end > begin ? path.substr(begin, end - begin) : std::string(".");
        candidate += '/';
        candidate += program;
        if (IsExecutableFile(candidate))
            return candidate;
        begin = end + 1;
    }
    return {};
}

// Child side: only async-signal-safe calls from here to exec. A failure is written to the
// pipe as an errno value; the pipe closes silently on a successful exec.
[[noreturn]] void RunGrandchild(const char* program, char* const* argv, const char* folder,
                                int reportFd) {
    setsid(); // its own session: no signal meant for this program reaches it
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, nullptr);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); // our files are not the program's business
    if (folder && chdir(folder) != 0) {
        const int error = errno;
        (void)!write(reportFd, &error, sizeof error);
        _exit(127);
    }
    execve(program, argv, environ);
    const int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

// Middle child side, async-signal-safe calls only: waits up to `waitMs` for the program and
// reports an end with a status other than 0 within that time as a failure.
void WatchForEarlyFailure(pid_t program, int waitMs, int reportFd) {
    constexpr int kStepMs = 20;
    for (int waited = 0; waited < waitMs; waited += kStepMs) {
        int status = 0;
        const pid_t ended = waitpid(program, &status, WNOHANG);
        if (ended == program) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                const int failure = ECHILD;
                (void)!write(reportFd, &failure, sizeof failure);
            }
            return;
        }
        if (ended < 0 && errno != EINTR)
            return;
        const timespec step{0, kStepMs * 1'000'000L};
        nanosleep(&step, nullptr);
    }
}

} // namespace

bool StartDetached(const LaunchRequest& request) {
    if (const LaunchRecorder& recorder = Recorder())
        return recorder(request);
    if (request.arguments.empty())
        return false;
    const std::string program = ResolveProgram(request.arguments[0]);
    if (program.empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const char* folder = request.workingFolder.empty() ? nullptr : request.workingFolder.c_str();

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    // Two forks: the middle child ends at once and is reaped here, so the program itself
    // belongs to no one in this process and is never left as a zombie.
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0)
            RunGrandchild(program.c_str(), argv.data(), folder, report[1]);
        if (grandchild < 0) {
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
        } else {
            WatchForEarlyFailure(grandchild, request.failureWaitMs, report[1]);
        }
        _exit(0);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes when the program starts, or carries the error that kept it from it.
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    return n == 0;
}

bool OpenWithDesktop(const std::string& target, const std::string& workingFolder) {
    const std::string& opener = Opener();
    LaunchRequest request;
    request.arguments = {opener.empty() ? "xdg-open" : opener, target};
    request.workingFolder = workingFolder;
    request.failureWaitMs = 1000;
    return StartDetached(request);
}

void SetLaunchRecorderForTesting(LaunchRecorder recorder) {
    Recorder() = std::move(recorder);
}

void SetDesktopOpenerForTesting(std::string program) {
    Opener() = std::move(program);
}

} // namespace kortel::platform
