#pragma once

// The settings of Synchronize that config.ini has no line for, kept in the settings store
// (user root, key "Software\Kelvo\kortel") and shown on the settings window's "Разное"
// page. Synchronize reads them afresh each time it runs.
namespace kortel {

struct SynchronizeOptions {
    // Files that a run replaces or `dirdel` deletes are moved into a backup folder of the
    // run, so that the run can be undone. Value "UndoBackups": on unless it is "0".
    bool backups = true;
    // Before unpacking, ask when files on disk are newer than in the archives. Value
    // "AskBeforeNewer": off unless it is "1".
    bool askBeforeNewer = false;

    bool operator==(const SynchronizeOptions&) const = default;
};

// The stored options; a missing value keeps its default.
SynchronizeOptions ReadSynchronizeOptions();

// Stores both options; false when the store cannot be written.
bool WriteSynchronizeOptions(const SynchronizeOptions& options);

} // namespace kortel
