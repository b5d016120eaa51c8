#pragma once

#include <string>
#include <string_view>

#include "settings/UserInterface.h"

// A configuration's launch file is opened by the windows only where the user has allowed
// it: a configuration may come from the server, written by anyone who can write there, and
// its set may just have put that very file in place. So each configuration's file is asked
// about once on each computer, and the answer, yes or no, is kept in the settings store's
// user root: key "Software\Kelvo\kortel\LaunchFiles", one value per configuration, named
// after it, holding a line "1 <file>" (open) or "0 <file>" (do not open) per file asked.
namespace kortel {

inline constexpr std::string_view kLaunchFilesKey = "Software\\Kelvo\\kortel\\LaunchFiles";

// The two answers of the question.
inline constexpr const char* kOpenLaunchFile = "Открывать";
inline constexpr const char* kDoNotOpenLaunchFile = "Не открывать";

// Opens the launch file of a configuration (LaunchFilePath: one relative to My Documents
// below it) with the desktop (LaunchFile), when the user
// allows it: nothing for a blank one, or one that names no file of this computer (a network
// path, a drive it does not have); a web address or any other URI is refused, with a
// message; else the answer kept for this configuration and file, or the question, with
// "Не открывать" as the default, whose answer is kept. True when the desktop was asked to
// open the file.
bool OpenLaunchFileIfAllowed(const std::string& configurationName, const std::string& launchFile,
                             UserInterface& ui);

} // namespace kortel
