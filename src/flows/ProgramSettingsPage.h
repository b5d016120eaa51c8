#pragma once

#include "flows/AppState.h"

// The program-wide settings of the settings window: the FTP server, the workspace folder,
// and the author's web page of the "О программе" page.
namespace kortel {

// "Сохранить установки": config.ini becomes the five lines of the current settings.
void SaveProgramSettings(const AppState& state);

// "Сохранить" on "Разное": replaces only the "dirsave" line of config.ini.
void SaveWorkspaceFolder(const AppState& state);

// Asks the desktop to open the author's web page (AuthorPage of the update settings);
// does nothing while there is none.
void OpenAuthorPage();

} // namespace kortel
