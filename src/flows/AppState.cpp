#include "flows/AppState.h"

#include <algorithm>

namespace kortel {

std::string AppState::SelectedConfigurationName() const {
    if (selectedConfiguration < 0 ||
        selectedConfiguration >= static_cast<int>(configurationNames.size()))
        return "";
    return configurationNames[static_cast<std::size_t>(selectedConfiguration)];
}

void AppState::AddConfigurationName(const std::string& name) {
    configurationNames.push_back(name);
    configurationChoices.push_back(name);
    Changed(kConfigurationNamesPart);
}

void AppState::RemoveConfigurationName(const std::string& name) {
    auto entry = configurationNames.end();
    if (SelectedConfigurationName() == name)
        entry = configurationNames.begin() + selectedConfiguration;
    else
        entry = std::find(configurationNames.begin(), configurationNames.end(), name);
    if (entry != configurationNames.end())
        configurationNames.erase(entry);
    std::erase(configurationChoices, name);
    selectedConfiguration = -1;
    Changed(kConfigurationNamesPart | kConfigurationSelectionPart);
}

void AppState::AddUserName(const std::string& name) {
    users.push_back(name);
    Changed(kUsersPart);
}

void AppState::RemoveUserName(const std::string& name) {
    const auto entry = std::find(users.begin(), users.end(), name);
    if (entry != users.end())
        users.erase(entry);
    Changed(kUsersPart);
}

} // namespace kortel
