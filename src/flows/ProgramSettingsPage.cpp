/*
 * Hands the current settings to the writers of settings/SettingsFiles.h, with ProgramFolder() as
 * the place, and opens the author's page without reporting a failure.
 */
#include "flows/ProgramSettingsPage.h"

#include "flows/UpdateCheck.h"
#include "settings/SettingsFiles.h"
#include "sys/Shell.h"

namespace kortel {

void SaveProgramSettings(const AppState& state) {
    WriteProgramSettings(ProgramFolder(), state.settings);
}

void SaveWorkspaceFolder(const AppState& state) {
    WriteWorkspaceFolder(ProgramFolder(), state.settings.dirsave);
}

void OpenAuthorPage() {
    const std::string page = AuthorPage();
    if (!page.empty())
        LaunchFile(page, "", "");
}

} // namespace kortel
