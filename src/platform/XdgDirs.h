#pragma once

#include <optional>
#include <string>
#include <string_view>

// The XDG user directories of the desktop (the folders that user-dirs.dirs names) and the
// XDG base folders for a program's own data.
namespace kortel::platform {

// The host folder of the user directory `name` ("DOCUMENTS", "DESKTOP", ...): the value
// of XDG_<name>_DIR in $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs),
// else the usual default under the home folder ("Documents", "Desktop"). Nothing when
// there is no home folder.
std::optional<std::string> XdgUserDir(std::string_view name);

enum class XdgBase { Config, Data, State, Cache };

// A base folder of the XDG base directory rules: $XDG_CONFIG_HOME (else ~/.config),
// $XDG_DATA_HOME (else ~/.local/share),
// $XDG_STATE_HOME (~/.local/state) or $XDG_CACHE_HOME (~/.cache); a variable that holds no
// absolute path counts as unset. Nothing when there is no home folder either.
std::optional<std::string> XdgBaseFolder(XdgBase base);

} // namespace kortel::platform
