#pragma once

#include <optional>
#include <string>

// What the program does first, before a password reaches its memory: the user's password
// stays in memory for the whole run (every archive needs it), so the process must leave
// no copy of its memory behind, and the environment that brought the password must not
// keep showing it.
namespace kortel {

// The environment variable that may hold the user's password for the command line.
inline constexpr char kPasswordVariable[] = "KORTEL_PASSWORD";

// No core dump of this process, whatever the system's settings (RLIMIT_CORE 0, and not
// dumpable, which also covers a core_pattern that pipes dumps to a collector and keeps
// other processes of the account from reading this one's memory).
void ForbidCoreDumps();

// The value of an environment variable that holds a secret, taken out of the environment:
// every entry of that name is removed, so that nothing this program starts inherits it,
// and overwritten where it lies, so that /proc/<pid>/environ, which shows the block the
// process started with, no longer shows it. Nothing when the variable is not set.
std::optional<std::string> TakeSecretFromEnvironment(const char* name);

} // namespace kortel
