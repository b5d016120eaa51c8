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

    bool Complete() const { return changed.empty() && failed.empty(); }
};

// Undoes a run from its journal, the last record first: the files the run made are
// removed, and so are the folders it made once they are empty; the old files and the
// folders `dirdel` deleted go back where they were. The run's folder is removed when all
// went back, and stays otherwise, with what is left in it. `tick` runs after each record.
UndoReport UndoRun(const UndoRunFolder& run, const std::function<void()>& tick);

// "Отменить последнюю синхронизацию": undoes the newest run kept (UndoRun) and tells in a
// message what it did. Refused, with the busy status text, while another long command
// runs. Succeeded only when there was a run and all of it went back.
CommandOutcome UndoLastSynchronize(AppState& state, UserInterface& ui);

} // namespace kortel
