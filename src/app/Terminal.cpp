#include "app/Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SecretBox.h"

namespace kortel {

namespace {

// What an interrupt while echo is off must put back before the program ends.
int gEchoFd = -1;
termios gEchoSettings;

void RestoreEchoAndReraise(int signal) {
    if (gEchoFd >= 0)
        ::tcsetattr(gEchoFd, TCSAFLUSH, &gEchoSettings);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Echo off for the lifetime of the object, with the interrupts that could end the program
// meanwhile made to turn it back on first.
class EchoOff {
public:
    explicit EchoOff(int fd) {
        if (::tcgetattr(fd, &saved_) != 0)
            return;
        gEchoSettings = saved_;
        gEchoFd = fd;
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndReraise;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kSignals; ++i)
            ::sigaction(kSignalNumbers[i], &action, &previous_[i]);
        termios quiet = saved_;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL; // the line end still shows, so the next text starts afresh
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
        fd_ = fd;
    }
    ~EchoOff() {
        if (fd_ < 0)
            return;
        ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        gEchoFd = -1;
        for (int i = 0; i < kSignals; ++i)
            ::sigaction(kSignalNumbers[i], &previous_[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int kSignals = 4;
    static constexpr int kSignalNumbers[kSignals] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
    int fd_ = -1;
    termios saved_{};
    struct sigaction previous_[kSignals] {};
};

} // namespace

std::unique_ptr<Terminal> Terminal::Open() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(fd));
}

Terminal::~Terminal() {
    ::close(fd_);
}

void Terminal::Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

std::optional<std::string> Terminal::ReadLine(const std::string& prompt, bool echo) {
    std::optional<EchoOff> quiet;
    if (!echo)
        quiet.emplace(fd_);
    Write(prompt);
    // What is typed may be a password: the line never moves to a larger buffer without the
    // old one being wiped, and the caller wipes the line it gets.
    std::string line;
    line.reserve(256);
    for (;;) {
        char c;
        const ssize_t got = ::read(fd_, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (!line.empty())
                return line;
            platform::WipeSecret(line);
            return std::nullopt;
        }
        if (c == '\n')
            return line;
        if (line.size() == line.capacity()) {
            std::string larger;
            larger.reserve(line.capacity() * 2);
            larger = line;
            platform::WipeSecret(line);
            line = std::move(larger);
        }
        line += c;
    }
}

} // namespace kortel
