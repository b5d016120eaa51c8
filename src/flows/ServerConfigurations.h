#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "flows/AppState.h"
#include "settings/UserInterface.h"

// Configurations on the server: listing the configuration files in the server folder and
// copying a chosen one into the workspace folder, where it becomes a local configuration.
// Save is what puts configuration files there.
namespace kortel {

// The message of the button that has no function yet.
inline constexpr const char* kMyServerNotWorking =
    "В этой версии функция не работает.Если мне будут присылать конфигурации я задействую "
    "эту кнопку ";

// The name shown for a server file: its local form less its path part and its last
// extension ("x.conf.bak" is shown as "x.conf").
std::string ShownNameOfServerFile(std::string_view serverName);

// True when a shown name can be a configuration's file name in the workspace folder: a
// safe file name (IsSafeFileName: no path separator, "..", drive colon or control
// character) that has a Windows-1251 form. Other names are not listed, so that no fetched
// file lands outside the workspace folder.
bool IsSafeConfigurationName(std::string_view name);

// Hides the settings window (hideSettings; it is not shown again), connects (asking about
// an untrusted certificate: ServerConnection), and lists the plain files of the server folder whose
// names contain ".conf" into state.serverConfigurations, in the server's order, without those whose
// shown name is not safe. Then the choice window is shown (showChoice). When the server folder
// cannot be entered: the message "Не могу соединится с сервером" with the cause the session knows
// on a line of its own (ServerConnection::ReportFailure), the list stays empty, and the
// session stays open until the next connection closes it. A connection lost during the
// listing throws Error. Refused while another long command runs.
void ListServerConfigurations(AppState& state, UserInterface& ui,
                              const std::function<void()>& hideSettings,
                              const std::function<void()>& showChoice);

// Hides the choice window (hideChoice) and fetches the chosen file, by its name as the
// server listed it, into the workspace folder as the shown name + ".conf", replacing a
// local file of that name. On success the message "Конфигурация скопирована" and the
// shown name is added to both configuration lists (also when it is there already); on
// failure "Error 11" and the lists stay. Refused while another long command runs, and
// without a workspace folder.
void FetchServerConfiguration(AppState& state, UserInterface& ui, const ServerConfiguration& chosen,
                              const std::function<void()>& hideChoice);

} // namespace kortel
