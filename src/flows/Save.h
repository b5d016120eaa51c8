#pragma once

#include "flows/AppState.h"
#include "flows/CommandOutcome.h"
#include "settings/UserInterface.h"

namespace kortel {

// "Сохранить": runs the update check, packs everything the current configuration names
// into the set of the current configuration and user in the workspace folder, and with
// "В интернете" replaces the set on the FTP server (SendSetToServer). It reads the session,
// the configuration, the settings and the check box as they stand when it starts. Refused,
// with the busy status text, while another long command runs. The stops with a message:
// no workspace folder; a `filedr` or `filemydoc` without masks; an item of `dirdr`,
// `filedr` or `files` without a drive letter; no My Documents folder for `dirmydoc` or
// `filemydoc` (all before anything is deleted); a server that cannot be reached or a set
// on the server that could not be replaced. An error of packing ends it with Error.
// Succeeded only when it ran to "all ok".
CommandOutcome Save(AppState& state, UserInterface& ui);

} // namespace kortel
