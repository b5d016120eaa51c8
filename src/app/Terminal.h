#pragma once

#include <memory>
#include <optional>
#include <string>

// The controlling terminal of the command line (/dev/tty), where it asks what the windows
// would ask in a box: the user's password without echo, a question, the choice after a
// file error. Its own device rather than standard input and output, so that a script may
// redirect those and the password still never passes through them.
namespace kortel {

class Terminal {
public:
    // The terminal, or nothing when the process has none (started by cron, systemd, a
    // pipeline without a terminal), in which case every prompt is answered "Отмена".
    static std::unique_ptr<Terminal> Open();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Writes the text as it is: names in it are made visible by the caller first
    // (TerminalUserInterface), as the prompts of ReadLine are.
    void Write(const std::string& text);

    // Writes the prompt and reads one line, without its line end; nothing at the end of
    // input. Without echo, what is typed is never shown, and echo comes back even when the
    // program is interrupted while it waits.
    std::optional<std::string> ReadLine(const std::string& prompt, bool echo);

private:
    explicit Terminal(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace kortel
