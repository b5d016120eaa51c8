#include "flows/ProgramSettingsPage.h"

#include "platform/SettingsStore.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"
#include "sys/Shell.h"

namespace kortel {

void SaveProgramSettings(const AppState& state) {
    WriteProgramSettings(ProgramFolder(), state.settings);
}

void SaveWorkspaceFolder(const AppState& state) {
    WriteWorkspaceFolder(ProgramFolder(), state.settings.dirsave);
}

std::string AuthorPageAddress() {
    const auto value = platform::ReadStoreValue(platform::StoreRoot::Machine,
                                                "Software\\Kelvo\\kortel", "AuthorPage");
    return TrimText(value.value_or(std::string()));
}

void OpenAuthorPage() {
    const std::string page = AuthorPageAddress();
    if (!page.empty())
        LaunchFile(page, "", "");
}

} // namespace kortel
