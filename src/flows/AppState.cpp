/*
 * Guards long commands with an in-program flag and a lock shared by the user's processes, and
 * edits the name lists that the windows show. Each list edit changes the vectors and the selection
 * first and calls Changed last, so that a listener redraws from finished state.
 */
#include "flows/AppState.h"

#include <algorithm>

namespace kortel {

LongCommand::LongCommand(AppState& state) : state_(state) {
    if (state_.busy)
        return;
    lock_.emplace();
    if (lock_->HeldElsewhere()) {
        // With started_ still false the destructor leaves busy alone.
        lock_.reset();
        return;
    }
    started_ = true;
    state_.busy = true;
}

std::string AppState::SelectedConfigurationName() const {
    if (!HasSelectedConfiguration())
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
    // The selection decides between equal names: with A, B, A and selection 2 the last A goes,
    // where find would take the first.
    if (SelectedConfigurationName() == name)
        entry = configurationNames.begin() + selectedConfiguration;
    else
        entry = std::find(configurationNames.begin(), configurationNames.end(), name);
    if (entry != configurationNames.end())
        configurationNames.erase(entry);
    std::erase(configurationChoices, name);
    unsavedConfigurations.erase(name);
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
    // Entries behind the erased one have moved up, so the old index could name another user.
    selectedUser = -1;
    Changed(kUsersPart);
}

std::optional<std::string> AppState::SelectedUserName() const {
    if (selectedUser < 0 || selectedUser >= static_cast<int>(users.size()))
        return std::nullopt;
    return users[static_cast<std::size_t>(selectedUser)];
}

} // namespace kortel
