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
    // A program that ends within so many milliseconds with a status other than 0 counts as
    // not started: an opener that has nothing to open the file with (xdg-open without a
    // method) ends so at once. 0: the start alone counts.
    int failureWaitMs = 0;
};

// Starts the program detached from this process: it is not this process's child, so it
// needs no waiting for. True when the program was started (its file could be run) and did
// not fail within request.failureWaitMs.
bool StartDetached(const LaunchRequest& request);

// Asks the desktop's opener (xdg-open) to open a host file or an address. False also when
// the opener gives up at once (within a second), having found nothing to open it with.
bool OpenWithDesktop(const std::string& target, const std::string& workingFolder);

// Test seams. With a recorder set, every request goes to it instead of being started, and
// its result is the result of the start. The opener program can be replaced (a script
// that writes down what it was given).
using LaunchRecorder = std::function<bool(const LaunchRequest&)>;
void SetLaunchRecorderForTesting(LaunchRecorder recorder);
void SetDesktopOpenerForTesting(std::string program); // empty: "xdg-open"

} // namespace kortel::platform
