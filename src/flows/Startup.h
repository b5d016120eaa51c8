#pragma once

#include <functional>

#include "flows/AppState.h"
#include "settings/UserInterface.h"

// The program's start and the choice of a configuration: the rules behind the main
// window's creation, its one-shot startup step, its configuration box and its close.
namespace kortel {

// The main window's creation: fixes the program folder and makes the FTP session.
void MainWindowCreated(AppState& state);

// The startup step (the first tick of the main window's timer): empties the user name,
// the shown creator and the single-files box, calls showLoginWindow (which hides the main
// window and shows the login window), then reads watsnew.txt, start.ini and config.ini
// from the program folder and user.ini from the workspace folder, lists the
// configurations, selects the first one, lets pending window messages run and sets the
// login name to "Default". A file that cannot be read ends the step with an Error.
void RunStartupStep(AppState& state, UserInterface& ui,
                    const std::function<void()>& showLoginWindow);

// The reading part of the startup step, which the command line shares: watsnew.txt,
// start.ini and config.ini (its "all" line wins over start.ini), user.ini, the
// configurations of the workspace folder, and the first of them selected and loaded.
void ReadStartupFiles(AppState& state);

// Configuration selection: every entry of the editor's list that equals the configuration
// box text exactly is selected and loaded in turn. Nothing is loaded when none matches.
void SelectConfiguration(AppState& state);

// Loads the editor's selected configuration into state.configuration (all fields reset
// first; a missing file leaves them reset, unless it is a configuration added in this run,
// which gets back what was typed into it), shows its creator (none when the file has no
// "avtor" line) and shows the launch file's icon when that file exists. Does nothing
// without a selected entry.
void LoadConfiguration(AppState& state);

// The main window's close: writes start.ini from the two check boxes.
void WriteStartFlagsOnClose(const AppState& state);

} // namespace kortel
