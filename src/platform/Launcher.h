#pragma once

#include <functional>
#include <string>
#include <vector>

// Starting other programs: never through a command shell (the program gets its arguments
// one by one, so no name can become a command), never waiting for them, and leaving no
// finished child behind.
namespace kortel::platform {

struct LaunchRequest {
    std::vector<std::string> arguments; // arguments[0] is the program (a path or a name
                                        // looked up on PATH)
    std::string workingFolder;          // host folder; empty: this process's own
};

// Starts the program detached from this process: it is not this process's child, so it
// needs no waiting for. True when the program was started (its file could be run).
bool StartDetached(const LaunchRequest& request);

// Asks the desktop's opener (xdg-open) to open a host file or an address.
bool OpenWithDesktop(const std::string& target, const std::string& workingFolder);

// Test seams. With a recorder set, every request goes to it instead of being started, and
// its result is the result of the start. The opener program can be replaced (a script
// that writes down what it was given).
using LaunchRecorder = std::function<bool(const LaunchRequest&)>;
void SetLaunchRecorderForTesting(LaunchRecorder recorder);
void SetDesktopOpenerForTesting(std::string program); // empty: "xdg-open"

} // namespace kortel::platform
