#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kortel {

// Exit statuses of the command line.
inline constexpr int kExitSucceeded = 0;
inline constexpr int kExitFailed = 1;   // the command failed or was refused
inline constexpr int kExitBadUsage = 2; // the arguments are wrong

// Runs the command line (arguments after the program name) without any window: reads the
// program's files as the startup step does, chooses the configuration and the online box,
// logs the user in as the login window does (with `password`, taken from KORTEL_PASSWORD,
// else asked on the terminal) and runs the command. Returns the exit status; `password` is
// wiped by then.
int RunCommandLine(const std::vector<std::string>& arguments, std::optional<std::string>& password);

} // namespace kortel
