/*
 * Carries out the commands of the configuration editor on AppState and on the files of the
 * workspace folder. Adding changes only the state, and saving writes the selected entry's file.
 * Deleting gathers the folder's file names, lets SortConfigurationFiles separate those that
 * another configuration could claim, and after the user's consent removes the files, then the
 * name, then the main window's choice. Two helpers extend the ";" lists of folders and files.
 */
#include "flows/ConfigurationEditor.h"

#include <algorithm>

#include "archive/ArchiveSet.h"
#include "archive/FileSearch.h"
#include "archive/FolderOps.h"
#include "flows/Startup.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

constexpr std::string_view kForbiddenInName = ":.;+\\/@^?";

bool HasWindows1251Form(const std::string& text) {
    return platform::FromUtf8(text, platform::CodePage::Windows1251).has_value();
}

// The name of a file without its folder.
std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFileName(const std::string& a, const std::string& b) {
    return platform::FoldCase(a) == platform::FoldCase(b);
}

// True when the file is the configuration's own file or a member of one of its sets.
bool Explains(const std::string& configuration, const std::string& fileName,
              const std::vector<std::string>& users) {
    // A configuration's own file needs no user; every other file must match the set prefix of at
    // least one user in the list.
    if (SameFileName(fileName, configuration + ".conf"))
        return true;
    return std::any_of(users.begin(), users.end(), [&](const std::string& user) {
        return IsSetMember(fileName, SetPrefix(configuration, user));
    });
}

bool IsConfigurationFile(const std::string& fileName) {
    constexpr std::string_view kExtension = ".conf";
    // The length is tested first because the subtraction is unsigned: for "a.c", 3 - 5 would wrap
    // to a huge position and substr would throw.
    return fileName.size() >= kExtension.size() &&
           platform::FoldCase(fileName.substr(fileName.size() - kExtension.size())) == kExtension;
}

} // namespace

bool SaveConfiguration(const AppState& state, UserInterface& ui) {
    if (!state.HasSelectedConfiguration()) {
        ui.Message("Не выбрана конфигурация");
        return false;
    }
    // The name comes from the editor's selection but the contents from state.configuration, so
    // both must describe the same configuration when this is called.
    WriteConfigurationFile(WorkspaceFolder(state.settings), state.SelectedConfigurationName(),
                           state.configuration);
    return true;
}

bool AddConfiguration(AppState& state, UserInterface& ui, const std::string& name,
                      const std::string& creator) {
    if (name.find_first_of(kForbiddenInName) != std::string::npos || !HasWindows1251Form(name)) {
        ui.Message("Недопустимые символы в названии");
        return false;
    }
    state.AddConfigurationName(name);
    // AddConfigurationName appends, so the new entry is the last one: with three names after the
    // call, index 2. The selection is set before LoadConfiguration, which is given no name, only
    // the state.
    state.selectedConfiguration = static_cast<int>(state.configurationNames.size()) - 1;
    state.Changed(kConfigurationSelectionPart);
    LoadConfiguration(state);
    // Set after loading and before the copy below, so that the version kept as unsaved carries the
    // creator too.
    state.configuration.avtor = creator;
    state.unsavedConfigurations[name] = state.configuration;
    state.Changed(kConfigurationPart);
    return true;
}

ConfigurationFiles SortConfigurationFiles(const std::vector<std::string>& fileNames,
                                          const std::string& configuration,
                                          const std::vector<std::string>& users,
                                          const std::vector<std::string>& otherConfigurations) {
    // "Default" is put in front of the given users, so its sets are recognised even when the list
    // is empty. A repeated name does no harm, as one match is enough.
    std::vector<std::string> setUsers = {"Default"};
    setUsers.insert(setUsers.end(), users.begin(), users.end());
    ConfigurationFiles files;
    for (const std::string& name : fileNames) {
        if (!Explains(configuration, name, setUsers))
            continue;
        // With configuration Work, users A_B and B, and another configuration Work_A, a file
        // starting "Work_A_B_" fits Work with A_B and also Work_A with B, so it is shared;
        // "Work.conf" fits Work alone and is its own.
        const bool shared = std::any_of(
            otherConfigurations.begin(), otherConfigurations.end(), [&](const std::string& other) {
                // The other configurations may include this one, as they do when
                // DeleteConfiguration calls; without the name test each of its files would count
                // as shared.
                return !SameFileName(other, configuration) && Explains(other, name, setUsers);
            });
        (shared ? files.shared : files.own).push_back(name);
    }
    return files;
}

namespace {

// The main window no longer offers a deleted configuration, so Save cannot pack it: its
// choice moves to the first configuration left (loaded), else to "Default" with empty
// fields.
void LeaveDeletedConfiguration(AppState& state, const std::string& name) {
    if (state.session.ConfigurationName != name)
        return;
    // The deleted name must already be gone from configurationChoices, or front() could choose it
    // again.
    state.session.ConfigurationName =
        state.configurationChoices.empty() ? "Default" : state.configurationChoices.front();
    state.Changed(kSessionPart);
    // The fields are emptied before the new choice is selected, so that nothing of the deleted
    // configuration remains when the box falls back to "Default".
    state.configuration = Configuration{};
    state.shownAuthor.clear();
    state.shownLaunchFile.clear();
    state.loadedConfiguration.clear();
    state.Changed(kConfigurationPart);
    SelectConfiguration(state);
}

} // namespace

void DeleteConfiguration(AppState& state, UserInterface& ui) {
    if (!state.HasSelectedConfiguration())
        return;
    // Copied now because RemoveConfigurationName clears the selection, after which the name can no
    // longer be asked for, while LeaveDeletedConfiguration still needs it.
    const std::string name = state.SelectedConfigurationName();
    if (!ui.Question("Удалить выбранную конфигурацию?"))
        return;

    // The folder itself, not its subfolders; without a workspace folder its files are
    // those of the current folder.
    const std::string workspace = WorkspaceFolder(state.settings);
    const std::string folder = workspace.empty() ? platform::CurrentFolder() : workspace;
    std::vector<std::string> paths;
    FindFiles("*.*", folder, false, paths);
    std::vector<std::string> fileNames;
    // The editor's list contributes configurations that have no file yet, and the .conf files
    // found below contribute those that the list lacks. Missing either kind could get another
    // configuration's files deleted. Duplicates do not matter.
    std::vector<std::string> others = state.configurationNames;
    for (const std::string& path : paths) {
        fileNames.push_back(NameOf(path));
        if (IsConfigurationFile(fileNames.back()))
            others.push_back(FileTitle(fileNames.back()));
    }
    std::vector<std::string> users;
    for (const UserEntry& entry : ReadUserFile(workspace))
        users.push_back(entry.name);

    const ConfigurationFiles files = SortConfigurationFiles(fileNames, name, users, others);
    if (files.own.empty())
        return;
    std::string question = "Удалить все файлы связанные с этой конфигурацией?";
    if (!files.shared.empty()) {
        question += "\n\nНе удалены, так как могут принадлежать другой конфигурации: ";
        for (size_t i = 0; i < files.shared.size(); ++i)
            question += (i ? ", " : "") + files.shared[i];
    }
    if (!ui.Question(question))
        return;
    for (const std::string& file : files.own)
        DeleteFileForced(WithTrailingBackslash(folder) + file);
    // The lists come first, because the next call takes the first remaining choice from them.
    state.RemoveConfigurationName(name);
    LeaveDeletedConfiguration(state, name);
}

void AppendListItem(std::string& list, const std::string& item) {
    // Starting from an empty list, adding "a" and then "b" gives "a" and then "a;b".
    list += list.empty() ? item : ";" + item;
}

void AddMyDocumentsFolder(std::string& list, const std::string& picked,
                          const std::string& myDocuments, UserInterface& ui) {
    // Upper-casing keeps every character's length, so positions agree in both texts.
    const std::string folder = UpperText(myDocuments);
    // The empty test must come first: an empty prefix matches any path, and size() - 1 below would
    // wrap. rfind with position 0 tests only the start of the text.
    if (folder.empty() || UpperText(picked).rfind(folder, 0) != 0) {
        ui.Message("Вы указали папку которая находится не в папке \"Мои документы\"");
        return;
    }
    // This relies on myDocuments ending in a backslash: for "C:\Docs\" (8 characters) and
    // "C:\Docs\Work", the cut at 7 leaves "\Work". The text is cut from picked itself, so its
    // letter case is kept.
    AppendListItem(list, picked.substr(folder.size() - 1));
}

} // namespace kortel
