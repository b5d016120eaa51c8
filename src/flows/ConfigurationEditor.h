#pragma once

#include <string>
#include <vector>

#include "flows/AppState.h"
#include "settings/UserInterface.h"

// The configuration editor of the settings window: saving, adding and deleting
// configurations and filling its lists with picked folders and files.
namespace kortel {

// Writes the current configuration to the file of the editor's selected entry. Without a
// selected entry it says "Не выбрана конфигурация" and writes nothing. False when nothing
// was written (the window then stays open); a file that cannot be written throws Error.
bool SaveConfiguration(const AppState& state, UserInterface& ui);

// A new configuration from the new-configuration window: a name holding one of the nine
// characters ":" "." ";" "+" "\" "/" "@" "^" "?", or a character that the configuration
// file's name cannot carry in Windows-1251, is refused with "Недопустимые символы в
// названии" (false: the window stays open). Otherwise the name is added to both lists,
// selected in the editor and loaded (no file is written), and avtor becomes the creator.
bool AddConfiguration(AppState& state, UserInterface& ui, const std::string& name,
                      const std::string& creator);

// Files of the workspace folder sorted by whether they belong to a configuration.
struct ConfigurationFiles {
    std::vector<std::string> own;    // of this configuration alone
    std::vector<std::string> shared; // also explained by another configuration: kept
};

// Which of the file names (no folders) belong to the configuration: its configuration file
// (name + ".conf"), and the members of its archive sets (name + "_" + user + "_" + member)
// for "Default" and each of the users. Names compare without regard to letter case. A file
// that one of the other configurations explains as well is shared, since configuration
// and user names may both hold "_" (Work with user A_B, Work_A with user B).
ConfigurationFiles SortConfigurationFiles(const std::vector<std::string>& fileNames,
                                          const std::string& configuration,
                                          const std::vector<std::string>& users,
                                          const std::vector<std::string>& otherConfigurations);

// Deletes the editor's selected configuration after two questions: its files in the
// workspace folder (SortConfigurationFiles against the users of user.ini and every other
// configuration of the folder and the lists) and its name in both lists. Without a
// selected entry, after Cancel, or when it has no files, nothing changes. Files that may
// belong to another configuration stay and the second question names them. When the main
// window had chosen it, its choice moves to the first configuration left, which is loaded
// (else to "Default" with empty fields).
void DeleteConfiguration(AppState& state, UserInterface& ui);

// Appends an item to a ";" list: the item alone in an empty list, else ";" and the item.
void AppendListItem(std::string& list, const std::string& item);

// A folder picked for one of the My Documents lists (logical path): its path below My
// Documents, from the final backslash of the My Documents path on ("\Work\2009"), is
// appended to the list. A folder that is not inside My Documents (the My Documents folder
// itself among them, or any folder while there is no My Documents path) is refused with
// "Вы указали папку которая находится не в папке "Мои документы"" and the list stays.
void AddMyDocumentsFolder(std::string& list, const std::string& picked,
                          const std::string& myDocuments, UserInterface& ui);

} // namespace kortel
