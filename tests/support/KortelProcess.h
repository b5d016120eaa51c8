#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Computer.h"
#include "support/Sandbox.h"

// The real kortel binary run as a child process on a computer of the sandbox, as a timer or
// a script would run it. The computer is made ready for it the way a user's own computer
// is: a copy of the binary in its program folder C:\Program\ (the program folder is the
// executable's folder), and its settings store where the program looks for it
// ($XDG_CONFIG_HOME/kortel) holding its drive map. The child gets the computer's HOME and
// XDG variables and no display, and runs in a session of its own, so it has no terminal
// unless the test gives it one.
//
//   kortel::test::KortelComputer first(sandbox, "first", KORTEL_BINARY);
//   first.Use();                        // this process writes config.ini etc. there
//   const auto run = first.Run({"save"}, {"KORTEL_PASSWORD=..."});
//   EXPECT_EQ(run.status, 0) << run.err;
namespace kortel::test {

struct KortelRun {
    int status = -1;                       // the exit status; -1 when killed or timed out
    std::string out, err;                  // standard output and error
    std::string terminal;                  // what it wrote on its terminal, when it had one
    std::vector<std::string> commandLines; // its /proc command lines as seen while it ran
    // What /proc showed of the process while it waited at its first terminal prompt (runs
    // with `typed` only): its environment block, or the errno that kept it from being read,
    // and its resource limits.
    std::string environmentAtPrompt;
    int environmentErrorAtPrompt = 0;
    std::string limitsAtPrompt;
};

class KortelComputer {
public:
    KortelComputer(const Sandbox& sandbox, const std::string& name, const std::string& binary);

    // Points this process's platform at the computer (Computer::Use).
    void Use() const { computer_.Use(); }
    const Computer& Machine() const { return computer_; }

    // Runs kortel with the arguments, the computer's environment plus `environment`
    // ("NAME=value"), standard input from /dev/null. With `typed`, the child has a terminal
    // of its own as its controlling terminal, and the text is typed there at its first
    // prompt (terminal output ending in ": ").
    // With `killWhen`, asked every 50 ms or so while the child runs: true kills it with
    // SIGKILL at once (a run cut short part way; its status is then -1). With
    // `errorsOnTerminal` (and `typed`), standard error is the terminal too, as when a user
    // runs kortel by hand: what it writes there is in `terminal`, and `err` stays empty.
    KortelRun Run(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {},
                  const std::optional<std::string>& typed = std::nullopt,
                  const std::function<bool()>& killWhen = {}, bool errorsOnTerminal = false) const;

private:
    Computer computer_;
    std::string root_; // the computer's own host folder
    std::string binary_;
};

} // namespace kortel::test
