#pragma once

#include "flows/AppState.h"
#include "flows/CommandOutcome.h"
#include "settings/UserInterface.h"

namespace kortel {

// "Синхронизировать": runs the update check; with "Из интернета" makes the set on the
// server the local set (FetchSetFromServer, which leaves the local set as it was when it
// cannot); with `dirdel` and DirMyDoc.zip present deletes the configured My Documents
// folders once DirMyDoc.zip has been read through intact; unpacks DirMyDoc, FilesMyDoc and
// every keyed archive the manifests name to where its files came from; says "Все
// синхронизировано" (with the number of files not restored, when password prompts were
// cancelled); and with `exectray` opens the launch file and hides to the notification
// area. It reads the session, the configuration, the settings and the check box as they
// stand when it starts. Refused, with the busy status text, while another long command
// runs. A manifest line that is no drive letter stops it before anything is deleted or
// unpacked. An archive error (a missing or damaged archive, a drive this computer does not
// map) ends it with Error; the kinds before it stay restored. Succeeded only when it ran
// to its end and restored every entry.
//
// The settings of SynchronizeOptions.h: before anything is deleted or unpacked, it may ask
// whether to replace files that are newer on disk than in the archives ("Отмена" stops
// it); and, unless backups are off, every file it replaces and every folder `dirdel`
// deletes is moved into the run's backup folder (UndoRecorder.h), so that "Отменить
// последнюю синхронизацию" (Undo.h) can put them back.
CommandOutcome Synchronize(AppState& state, UserInterface& ui);

} // namespace kortel
