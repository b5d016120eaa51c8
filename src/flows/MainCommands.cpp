#include "flows/MainCommands.h"

#include "flows/LaunchConfirmation.h"
#include "platform/Paths.h"
#include "platform/ProgramFolders.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"
#include "sys/Shell.h"

namespace kortel {

void HideToTrayAndOpenLaunchFile(const AppState& state, UserInterface& ui) {
    ui.HideToTray();
    OpenLaunchFileIfAllowed(state.session.ConfigurationName, TrimText(state.configuration.exec),
                            ui);
}

void SendShortcutToDesktop() {
    CreateDesktopShortcut(kShortcutName, "", platform::ExecutablePath(),
                          platform::ProgramDataFolder() + kIconFileName);
}

void OpenHelp() {
    const std::string data = platform::ProgramDataFolder();
    const std::string help = data + kHelpFileName;
    // Asked only for a file that is there, so that the desktop shows no error of its own.
    if (platform::FileExists(help))
        LaunchFile(help, "", data);
}

} // namespace kortel
