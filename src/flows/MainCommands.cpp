/*
 * Three commands that pass work to the desktop and keep nothing between calls. The first hides the
 * window and leaves the choice about the launch file to OpenLaunchFileIfAllowed. The other two
 * build their paths from the program's data folder.
 */
#include "flows/MainCommands.h"

#include "flows/LaunchConfirmation.h"
#include "platform/Paths.h"
#include "platform/ProgramFolders.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"
#include "sys/Shell.h"

namespace kortel {

void HideToTrayAndOpenLaunchFile(const AppState& state, UserInterface& ui) {
    // The window is hidden first, and whether the file was then opened does not matter here: the
    // result is dropped.
    ui.HideToTray();
    OpenLaunchFileIfAllowed(state.session.ConfigurationName, TrimText(state.configuration.exec),
                            ui);
}

void SendShortcutToDesktop() {
    CreateDesktopShortcut(kShortcutName, "", platform::ExecutablePath(),
                          platform::ProgramDataFolder() + kIconFileName);
}

void OpenHelp(UserInterface& ui) {
    // The name is appended with no separator, so the data folder must already end with one.
    const std::string data = platform::ProgramDataFolder();
    const std::string help = data + kHelpFileName;
    // A document without a host path is still named in the messages, by its logical path.
    const std::string shown = platform::HostPath(help).value_or(help);
    // Asked only for a file that is there, so that the desktop shows no error of its own.
    if (!platform::FileExists(help))
        ui.Message("Файл помощи не найден: " + shown);
    else if (!LaunchFile(help, "", data))
        ui.Message("Не удалось открыть помощь: нет программы для просмотра. Файл помощи: " + shown);
}

} // namespace kortel
