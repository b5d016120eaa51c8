#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/Records.h"

// config.ini and start.ini in the program folder; the configuration files and user.ini in
// the workspace folder. Every operation takes its folder (logical, with one trailing
// backslash, or "" for the current folder) from the caller.
namespace kortel {

// config.ini with its three flag keys that no writer produces.
struct ProgramSettingsFile {
    ProgramSettings settings;
    std::optional<bool> dirdel;   // presets the editor's flag
    std::optional<bool> exectray; // presets the editor's flag
    std::optional<bool> all;      // sets StartFlags.kortel
};

ProgramSettingsFile ReadProgramSettings(const std::string& programFolder,
                                        const ProgramSettings& current);
void WriteProgramSettings(const std::string& programFolder, const ProgramSettings& settings);
// Rewrites only the "dirsave" line of config.ini (removed and appended at the end).
void WriteWorkspaceFolder(const std::string& programFolder, const std::string& dirsave);

StartFlags ReadStartFlags(const std::string& programFolder, const StartFlags& current);
void WriteStartFlags(const std::string& programFolder, const StartFlags& flags);

// Which fields of a configuration file had a line.
struct ConfigurationFieldsRead {
    bool avtor = false, dirmydoc = false, dirdr = false, filemydoc = false, filedr = false,
         mask = false, exec = false, files = false, dirdel = false, exectray = false;
};
struct ConfigurationFile {
    Configuration configuration;
    ConfigurationFieldsRead present;
};

// workspaceFolder + name + ".conf"
std::string ConfigurationFilePath(const std::string& workspaceFolder, const std::string& name);
ConfigurationFile ReadConfigurationFile(const std::string& workspaceFolder, const std::string& name,
                                        const Configuration& current);
void WriteConfigurationFile(const std::string& workspaceFolder, const std::string& name,
                            const Configuration& configuration);

std::vector<UserEntry> ReadUserFile(const std::string& workspaceFolder);
void WriteUserFile(const std::string& workspaceFolder, const std::vector<UserEntry>& entries);

// Empty field: true exactly for the empty text; else the salted hash must match.
bool CheckUserPassword(const UserEntry& entry, const std::string& typed);
// The entry with a new password field (empty for the empty text, else fresh salt + hash).
UserEntry SetUserPassword(UserEntry entry, const std::string& typed);

// The "paswd" value of config.ini and back: hex of the machine-bound protected bytes.
std::string EncodeFtpPassword(const std::string& password);
std::string DecodeFtpPassword(const std::string& value);

// The program folder (one trailing backslash), set once at start: the executable's folder
// when it can be written, else the account's own ~/.config/kortel (see ProgramFolders.h).
void InitProgramFolder();
const std::string& ProgramFolder();

// dirsave with exactly one trailing backslash; "" while dirsave is empty.
std::string WorkspaceFolder(const ProgramSettings& settings);

// The names of the configuration files (".conf", any case) directly in the folder, in
// listing order; makes the folder the current folder.
std::vector<std::string> ListConfigurationNames(const std::string& workspaceFolder);

} // namespace kortel
