#pragma once

#include <functional>
#include <string>
#include <vector>

#include "flows/AppState.h"
#include "flows/CommandOutcome.h"
#include "flows/UndoRuns.h"
#include "settings/UserInterface.h"

namespace kortel {

// What undoing a run did.
struct UndoReport {
    int filesRestored = 0;   // old files put back
    int foldersRestored = 0; // folders `dirdel` had deleted, put back
    int filesRemoved = 0;    // files the run made, removed
    // Host paths left as they are because they changed after the run (another file than
    // the run put there, or a name taken in a folder being put back); their old versions
    // stay in the run's folder.
    std::vector<std::string> changed;
    // What could not be put back, with the reason.
    std::vector<std::string> failed;
    // Journal lines not acted on: a path outside the places the run's configuration packs,
    // a backup name that leads out of the run's folder.
    std::vector<std::string> refused;
    // The journal has no end line: the run was cut short (killed, a crash).
    bool cut = false;

    // Everything the journal names went back.
    bool AllBack() const { return changed.empty() && failed.empty() && refused.empty(); }
    bool Complete() const { return AllBack() && !cut; }
};

// Undoes a run from its journal, the last record first: the files the run made are
// removed, and so are the folders it made once they are empty; the old files and the
// folders `dirdel` deleted go back where they were. Only paths inside the places its
// journal records (the folders its configuration packs) are acted on, and only backups
// inside the run's folder; every folder on the way is opened from the one before, a
// symbolic link of another account never followed, and nothing is followed inside the
// run's folder. The run's folder is removed when all went back, and stays otherwise, with
// what is left in it. `tick` runs after each record.
UndoReport UndoRun(const UndoRunFolder& run, const std::function<void()>& tick);

// "Отменить последнюю синхронизацию": undoes the newest run kept (UndoRun) and tells in a
// message what it did, and that the run was cut short where it was. Roots and run folders
// that are not this user's alone are passed over, and said so in one message first.
// Refused, with the busy status text, while another long command runs. Succeeded only when
// there was a run, it had ended, and all of it went back.
CommandOutcome UndoLastSynchronize(AppState& state, UserInterface& ui);

} // namespace kortel
