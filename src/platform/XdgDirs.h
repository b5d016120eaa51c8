#pragma once

#include <optional>
#include <string>
#include <string_view>

// The XDG user directories of the desktop (the folders that user-dirs.dirs names).
namespace kortel::platform {

// The host folder of the user directory `name` ("DOCUMENTS", "DESKTOP", ...): the value
// of XDG_<name>_DIR in $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs),
// else the usual default under the home folder ("Documents", "Desktop"). Nothing when
// there is no home folder.
std::optional<std::string> XdgUserDir(std::string_view name);

} // namespace kortel::platform
