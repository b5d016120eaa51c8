/*
 * Prepares a sandbox computer for the kortel binary and runs that binary as a child while watching
 * it from outside. Run builds the arguments and environment, opens the pipes and, if text is to be
 * typed, a pseudo terminal, then forks. A single loop in the parent collects output, samples
 * /proc, answers the first prompt, and applies the time limit and killWhen. It normally ends once
 * both pipes have reached their end and the child has been reaped, since output can still be
 * waiting after the exit.
 */
#include "support/KortelProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/SettingsStore.h"

namespace kortel::test {

namespace fs = std::filesystem;

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(240);

// A file that cannot be opened gives an empty string, which suits /proc entries that vanish with
// their process.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Reads what is there; false at the end or on an error (a terminal whose child is gone
// answers EIO).
bool Drain(int fd, std::string& into) {
    // One call takes at most 4096 bytes, so callers come back for more. An interrupted read
    // returns true with nothing added, meaning "try again".
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
        return true;
    }
    return got < 0 && errno == EINTR;
}

} // namespace

KortelComputer::KortelComputer(const Sandbox& sandbox, const std::string& name,
                               const std::string& binary)
    : computer_(sandbox, name, {}, ""), root_(sandbox.Root() + "/computers/" + name) {
    // Use comes before the store is touched: WriteStoreValue and StoreRootFolder below work on the
    // computer this process currently points at. It stays pointed there when the constructor
    // returns.
    computer_.Use();
    for (const char letter : {'C', 'D', 'E'})
        platform::WriteStoreValue(platform::StoreRoot::User, "Drives", std::string(1, letter),
                                  computer_.DriveHost(letter));
    // The program finds its store under XDG_CONFIG_HOME; this process under the
    // computer's store folder. One folder for both, so they also share the command lock.
    const std::string home = computer_.DriveHost('C') + "/home/user";
    fs::create_directory_symlink(platform::StoreRootFolder(platform::StoreRoot::User),
                                 home + "/.config/kortel");
    fs::create_directories(root_ + "/run");
    fs::permissions(root_ + "/run", fs::perms::owner_all);

    binary_ = computer_.DriveHost('C') + "/Program/kortel";
    std::error_code error;
    // A hard link saves copying the binary but cannot cross file systems, hence the copy as a
    // fallback.
    fs::create_hard_link(binary, binary_, error);
    if (error)
        fs::copy_file(binary, binary_);
}

KortelRun KortelComputer::Run(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment,
                              const std::optional<std::string>& typed,
                              const std::function<bool()>& killWhen, bool errorsOnTerminal) const {
    const std::string c = computer_.DriveHost('C');
    std::vector<std::string> env = {
        "HOME=" + c + "/home/user",
        "XDG_CONFIG_HOME=" + c + "/home/user/.config",
        "XDG_DATA_HOME=" + c + "/home/user/.local/share",
        "XDG_CACHE_HOME=" + c + "/home/user/.cache",
        "XDG_RUNTIME_DIR=" + root_ + "/run",
        "TMPDIR=" + c + "/tmp",
        "PATH=/usr/bin:/bin",
        "LANG=C.UTF-8",
    };
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(passed))
            env.push_back(std::string(passed) + "=" + value);
    env.insert(env.end(), environment.begin(), environment.end());

    std::vector<std::string> argv = {binary_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These arrays point into the strings of argv and env, so both vectors must be complete by
    // now; a later push_back could move the strings. They are built before the fork because
    // allocating memory in the child is not async-signal-safe.
    std::vector<char*> args, envp;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The terminal: this process keeps the device open too, so that the terminal lives as
    // long as the run, whatever the child does with its own descriptors.
    int master = -1, slave = -1;
    std::string slaveName;
    if (typed) {
        // O_NOCTTY keeps the terminal from becoming this process's own controlling one.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw std::runtime_error("no pseudo terminal");
        // ptsname returns a static buffer, so the name is copied; the child needs it after the
        // fork.
        slaveName = ::ptsname(master);
        slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    int out[2], err[2];
    // Close-on-exec drops the child's spare pipe ends at execve, while the copies dup2 makes on 1
    // and 2 stay open. The parent closes its write ends after the fork, or its reads would never
    // see the end.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setsid();
        // Taking a controlling terminal requires a session leader that has none, which setsid has
        // just made of the child. A failure here shows up as status 126, a failed execve as 127.
        if (typed) {
            const int tty = ::open(slaveName.c_str(), O_RDWR); // becomes the controlling one
            if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0)
                ::_exit(126);
        }
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // This replaces the pipe on descriptor 2, so the err pipe reaches its end at execve and
        // run.err stays empty. Standard input remains /dev/null even with a terminal.
        if (typed && errorsOnTerminal)
            ::dup2(::open(slaveName.c_str(), O_RDWR), 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(null);
    if (pid < 0)
        throw std::runtime_error("fork failed");

    KortelRun run;
    bool outOpen = true, errOpen = true, typedYet = false;
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int waitStatus = 0;
    bool exited = false;
    while (outOpen || errOpen || !exited) {
        const std::string cmdline = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
        // Sampled once per turn and stored when it differs from the last one, so a program that
        // rewrites its arguments leaves both forms. An exited process reads as empty and is
        // skipped.
        if (!cmdline.empty() && (run.commandLines.empty() || run.commandLines.back() != cmdline))
            run.commandLines.push_back(cmdline);
        // WNOHANG keeps the loop turning while the child runs; once it is reaped, the pid must not
        // be waited for again.
        if (!exited && ::waitpid(pid, &waitStatus, WNOHANG) == pid)
            exited = true;
        if (std::chrono::steady_clock::now() > deadline || (!exited && killWhen && killWhen())) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &waitStatus, 0);
            exited = true;
            break;
        }
        // poll ignores a negative descriptor and reports no events for it, which takes closed
        // pipes and an absent terminal out of the set.
        pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0},
                         {errOpen ? err[0] : -1, POLLIN, 0},
                         {master, POLLIN, 0}};
        // The 50 ms limit sets the pace for the checks above when the child is silent.
        if (::poll(fds, 3, 50) <= 0)
            continue;
        // Any event counts, not just POLLIN: a hang-up without data must reach Drain, whose false
        // marks the pipe as closed.
        if (fds[0].revents)
            outOpen = Drain(out[0], run.out);
        if (fds[1].revents)
            errOpen = Drain(err[0], run.err);
        if (master >= 0 && (fds[2].revents & POLLIN)) {
            Drain(master, run.terminal);
            // The test looks at all the text gathered so far, so a prompt arriving as "Passw" and
            // "ord: " is still recognised. typedYet limits the answer to the first prompt.
            if (!typedYet && run.terminal.ends_with(": ")) {
                const std::string proc = "/proc/" + std::to_string(pid);
                // The child is waiting for input at this point, so /proc is read before the answer
                // is typed and lets it go on. A refusal to open is recorded as a result, not
                // thrown.
                const int environ = ::open((proc + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
                run.environmentErrorAtPrompt = environ < 0 ? errno : 0;
                if (environ >= 0) {
                    while (Drain(environ, run.environmentAtPrompt)) {
                    }
                    ::close(environ);
                }
                run.limitsAtPrompt = ReadAll(proc + "/limits");
                const std::string line = *typed + "\n";
                if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    throw std::runtime_error("cannot type on the terminal");
                typedYet = true;
            }
        }
    }
    if (master >= 0) {
        // What the child wrote last is still in the terminal.
        pollfd fd{master, POLLIN, 0};
        // This process still holds the slave open, so the terminal gives no end of file; the zero
        // timeout ends the loop once nothing is left.
        while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) && Drain(master, run.terminal)) {
        }
        ::close(master);
        ::close(slave);
    }
    ::close(out[0]);
    ::close(err[0]);
    // An exit with code 3 gives status 3; death by a signal fails WIFEXITED and leaves the initial
    // -1.
    if (WIFEXITED(waitStatus))
        run.status = WEXITSTATUS(waitStatus);
    return run;
}

} // namespace kortel::test
