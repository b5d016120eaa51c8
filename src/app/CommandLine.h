#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flows/AppState.h"
#include "flows/CommandOutcome.h"
#include "settings/UserInterface.h"

// The command line for scripts and timers: "kortel save" and "kortel sync" with their
// options, read here; RunCommandLine (CommandLineRun.h) runs them.
namespace kortel {

// A command of the command line and the operation behind it: the same one as the main
// window's button.
struct CommandLineRequest;

struct CommandLineCommand {
    const char* name;
    const char* summary; // one line of --help
    CommandOutcome (*run)(AppState& state, UserInterface& ui, const CommandLineRequest& request);
    // The main window's check box that --online and --offline set for it; null for a
    // command that has none, which then refuses them.
    bool StartFlags::*onlineFlag;
    // It works on a configuration as a user who logs in (--config, --user); a command that
    // does not refuses them.
    bool session = true;
    // It takes a set that may differ from its index (--accept-changed-set).
    bool takesSets = false;
    // It packs files, and may pack every one afresh (--full).
    bool packs = false;
};

// Every command, in the order --help lists them.
const std::vector<CommandLineCommand>& CommandLineCommands();

struct CommandLineRequest {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    const CommandLineCommand* command = nullptr;
    std::optional<std::string> configuration; // nothing: the first, as the main window
    std::string user = "Default";
    std::optional<bool> online; // nothing: the main window's check box as startup sets it
    // A set whose archives differ from its index is taken all the same (an older
    // installation saved over it); without this it is refused.
    bool acceptChangedSet = false;
    // Every file is packed afresh, nothing copied from the previous archives.
    bool full = false;
};

struct ParsedCommandLine {
    std::optional<CommandLineRequest> request;
    std::string error; // what is wrong with the arguments, when there is no request
};

// Reads the arguments after the program name. An argument's value is never repeated in
// the error text, as a mistyped password could stand there.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// True when the arguments ask for the command line rather than the windows: the windows
// start without arguments or with Qt's own options ("-platform offscreen", one dash).
bool WantsCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string CommandLineHelp();

} // namespace kortel
