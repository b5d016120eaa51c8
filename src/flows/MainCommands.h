#pragma once

#include "flows/AppState.h"
#include "settings/UserInterface.h"

// The main window's smaller commands: the notification area with the launch file, the
// desktop shortcut and the help document.
namespace kortel {

// The help document, in the program's data folder (platform/ProgramFolders.h).
inline constexpr const char* kHelpFileName = "kortel.html";
// The program's icon beside the help, which the desktop shortcut shows.
inline constexpr const char* kIconFileName = "kortel.png";
// The desktop shortcut's name; on this host it is written as a ".desktop" launcher.
inline constexpr const char* kShortcutName = "Тарвик.LNK";

// "Свернуть в tray": hides the program to the notification area, then opens the
// configuration's launch file (trimmed) with the desktop when there is one and the user
// allows it (flows/LaunchConfirmation.h). A failure to open it is not reported.
void HideToTrayAndOpenLaunchFile(const AppState& state, UserInterface& ui);

// A shortcut to the running program on the desktop (all users' when it may be written
// there, else the user's own); nothing when the user's desktop has one. Reports nothing.
void SendShortcutToDesktop();

// Opens the help document of the program folder with the desktop. A missing document, or
// one the desktop cannot open, is said in a message that gives the document's host path,
// so that the user can open it by other means.
void OpenHelp(UserInterface& ui);

} // namespace kortel
