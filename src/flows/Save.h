#pragma once

#include "flows/AppState.h"
#include "flows/CommandOutcome.h"
#include "settings/UserInterface.h"

namespace kortel {

// "Сохранить": runs the update check, packs everything the current configuration names
// into the set of the current configuration and user in the workspace folder, and with
// "В интернете" replaces the set on the FTP server (SendSetToServer). It reads the session,
// the configuration, the settings and the check box as they stand when it starts. Refused,
// with the busy status text, while another long command runs. The stops with a message,
// all before anything is packed: no workspace folder; a `filedr` or `filemydoc` without
// masks; an item of `dirdr`, `filedr` or `files` without a drive letter, or on a drive
// this computer does not map; no My Documents folder for `dirmydoc` or `filemydoc`. The
// new set is packed under partial names beside the old one and takes its place only when
// it is whole, with its index (archive/SetIndex.h) written last; a Save that fails (an
// error of packing ends it with Error) leaves the previous set as it was. A folder or file
// of the configuration that this computer lacks does not stop it: the rest is saved, and
// the final message names what was missing. Also a server that cannot be reached or a set
// on the server that could not be replaced ends it with a message. Succeeded only when it
// ran to "all ok".
//
// An archive whose files have not changed since the previous Save of the set on this
// computer stays as it is; in one where some have, the unchanged files' entries are copied
// from the previous archive and only the others are read and packed (flows/PackedRecords.h).
// SaveMode::Full packs every file afresh.
enum class SaveMode { ReuseUnchanged, Full };
CommandOutcome Save(AppState& state, UserInterface& ui, SaveMode mode = SaveMode::ReuseUnchanged);

} // namespace kortel
