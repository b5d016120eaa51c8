#pragma once

#include "flows/AppState.h"
#include "flows/CommandOutcome.h"
#include "flows/SetCheck.h"
#include "settings/UserInterface.h"

namespace kortel {

// What the caller decides for a Synchronize beyond the program state.
struct SynchronizeRequest {
    // A set whose members differ from its index: the windows ask, the command line refuses
    // unless told to take it (SetCheck.h).
    ChangedSetChoice changedSet = ChangedSetChoice::Refuse;
};

// "Синхронизировать": runs the update check; with "Из интернета" makes the set on the
// server the local set (FetchSetFromServer, which leaves the local set as it was when it
// cannot, or when the set fails its index), and without it holds the local set against
// its index (CheckLocalSet); then unpacks DirMyDoc, FilesMyDoc and every keyed archive the
// manifests name to where its files came from, but only what the configuration on this
// computer names (RestoreRules.h): another archive, an entry outside the configuration's
// folders and files, or an unencrypted entry in a set with a password is not written and
// counts as not restored, with its reason. Before anything is written every archive's
// layout is checked (ArchiveScan.h) and the room it needs is held against the free space
// of each file system (RestoreRoom.h): a run that cannot fit is refused whole. A missing,
// damaged or unmappable archive is told and the run goes on with the others. With
// `dirdel` and DirMyDoc.zip it deletes the configured My Documents folders once
// DirMyDoc.zip has been read through intact. It says "Все синхронизировано", or
// "Синхронизировано не всё:" with every archive that failed, and the files not restored
// with their reasons; and with `exectray` opens the launch file and hides to the
// notification area. It reads the session, the configuration, the settings and the check
// box as they stand when it starts. Refused, with the busy status text, while another long
// command runs. A manifest line that is no drive letter stops it before anything is
// deleted or unpacked. Succeeded only when it ran to its end and restored every entry.
//
// The settings of SynchronizeOptions.h: before anything is deleted or unpacked, it may ask
// whether to replace files that are newer on disk than in the archives ("Отмена" stops
// it); and, unless backups are off, every file it replaces and every folder `dirdel`
// deletes is moved into the run's backup folder (UndoRecorder.h), so that "Отменить
// последнюю синхронизацию" (Undo.h) can put them back.
CommandOutcome Synchronize(AppState& state, UserInterface& ui,
                           const SynchronizeRequest& request = {});

} // namespace kortel
