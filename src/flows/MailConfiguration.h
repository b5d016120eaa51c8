#pragma once

#include <functional>
#include <string>

#include "flows/AppState.h"
#include "settings/UserInterface.h"

// Sending a configuration to the program's author: it is packed into a zip archive that
// the user is asked to mail. The program sends nothing itself.
namespace kortel {

// Where the mail archive is written first; where that folder cannot be made or written
// in, the archive is "1.zip" in My Documents instead.
inline constexpr const char* kMailArchiveFolder = "C:\\TEMP\\";
inline constexpr const char* kMailArchiveName = "1.zip";

// Copies the main window's configuration list into state.mailChoices and shows the
// choice window (showChoice). The settings window stays open.
void ChooseConfigurationToMail(AppState& state, const std::function<void()>& showChoice);

// Packs the configuration file (workspace folder, name, ".conf") alone, without a
// password, into the mail archive, which is replaced in one step (a file or link in its
// place is replaced, never written through). Then asks the user to mail it to the author,
// naming the archive's logical path, and hides the choice window (hideChoice). A missing
// configuration file is told and nothing is written. Refused while another long command
// runs. Errors of the archive component throw Error.
void MailConfiguration(AppState& state, UserInterface& ui, const std::string& name,
                       const std::function<void()>& hideChoice);

} // namespace kortel
