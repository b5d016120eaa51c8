#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/FilePlacement.h"
#include "flows/UndoJournal.h"
#include "settings/UserInterface.h"

namespace kortel {

// The backups of one Synchronize run, so that it can be undone: a file the run replaces
// gets a second name in the run's folder before the new one is renamed over it (so the
// file is never missing, and the old one ends up only in the backup); a folder that
// `dirdel` deletes moves there whole; and the journal tells what went where and which
// files and folders the run made. Moves are renames where the backup lies on the same file
// system, copies otherwise.
class UndoRecorder : public FilePlacement {
public:
    // Starts the backups of a run: a folder "<date time>" (local time) in the first undo
    // root outside the folders Save packs (UndoRuns.h), with its journal; then drops the
    // oldest runs so that kUndoRunsKept stay, this one included, on a thread of its own:
    // deleting a run of some thousand files takes seconds, which the unpacking need not
    // wait for. Nothing, after telling the user, when there is no such root or the folder
    // cannot be made.
    static std::unique_ptr<UndoRecorder> Start(const std::vector<std::string>& packedFolders,
                                               UserInterface& ui);

    // Waits until the oldest runs are dropped, calling `pass` every 20 ms or so meanwhile,
    // so that window messages run. Going without it waits too, without the passes.
    void FinishDropping(const std::function<void()>& pass);

    // Writes the journal's last lines, and waits for the dropping.
    ~UndoRecorder() override;

    // A file that is there is kept in the backup first; a file the run put in place
    // already (a file held by two archives) is replaced without a second backup. A backup
    // or journal line that cannot be written leaves the target as it was (an errno value).
    // The lines of new files are written some at a time, and all of them when the
    // recorder goes.
    int Place(const std::string& temporaryHost, const std::string& targetHost) override;
    void FolderMade(const std::string& folderHost) override;

    // `dirdel`: moves a folder tree into the backup in place of deleting it. 0, or an errno
    // value when some of it could not be moved (that part stays where it was).
    int KeepFolder(const std::string& folderHost);

    // The run's folder (host path).
    const std::string& Folder() const { return folder_; }

private:
    explicit UndoRecorder(std::string folder) : folder_(std::move(folder)) {}

    // Where a file or folder of this computer is kept below the run's folder (its logical
    // path, "C/home/ivan/a.txt"), with the folders on the way made; a name taken already
    // gets a number. 0 or an errno value.
    int BackupPlace(const std::string& host, std::string& relative);

    std::string folder_;
    UndoJournalWriter journal_;
    std::unordered_set<std::string> placed_;      // targets this run put in place
    std::unordered_set<std::string> madeFolders_; // backup folders known to exist
    std::future<void> dropping_; // drops the oldest runs; declared last, so it ends first
};

} // namespace kortel
