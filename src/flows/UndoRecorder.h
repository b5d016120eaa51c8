#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/FilePlacement.h"
#include "flows/UndoJournal.h"
#include "platform/FolderWalk.h"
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
    // root outside the folders Save packs (UndoRuns.h) that is this user's alone (made so
    // where missing; one that is another account's, open to others or a link is passed
    // over, and said so once), with its journal, which records the packed folders; then
    // drops the oldest runs so that kUndoRunsKept stay, this one included, on a thread of
    // its own: deleting a run of some thousand files takes seconds, which the unpacking
    // need not wait for. Nothing, after telling the user, when there is no such root or the
    // folder cannot be made.
    static std::unique_ptr<UndoRecorder> Start(const std::vector<std::string>& packedFolders,
                                               UserInterface& ui);

    // Waits until the oldest runs are dropped, calling `pass` every 20 ms or so meanwhile,
    // so that window messages run. Going without it waits too, without the passes.
    void FinishDropping(const std::function<void()>& pass);

    // Writes the journal's end line (the run ended, also by an error), and waits for the
    // dropping.
    ~UndoRecorder() override;

    // The lines of a batch of files go to the journal when it is announced and are written
    // when it is committed, before any of its files is placed; a batch that replaces files
    // waits until its lines are on the disk. A file that is there is
    // kept in the backup first, through the handle of its folder; a file the run put in
    // place already (a file held by two archives) is replaced without a second backup. A
    // backup or journal line that cannot be written leaves the target as it was (an errno
    // value). A folder's line is written before the folder is made.
    int Announce(const FileToPlace& file) override;
    int Commit() override;
    int Place(const FileToPlace& file) override;
    int MakingFolder(const platform::OpenFolder& parent, const std::string& name) override;

    // `dirdel`: moves the folder tree `name` of an open folder into the backup in place of
    // deleting it, its line on the disk first. 0, or an errno value when some of it could
    // not be moved (that part stays where it was).
    int KeepFolder(const platform::OpenFolder& parent, const std::string& name);

    // The run's folder (host path).
    const std::string& Folder() const { return folder_; }

private:
    explicit UndoRecorder(std::string folder) : folder_(std::move(folder)) {}

    // What Announce found for a target, for Place.
    struct Announced {
        bool again = false; // placed by this run already: no backup, no line
        UndoRecord::Kind kind = UndoRecord::Kind::Created;
        platform::FolderHandle backupFolder; // Replaced: where the old file goes
        std::string backupName;
    };

    // Where a file or folder of this computer is kept below the run's folder (its logical
    // path, "C/home/ivan/a.txt"): the folder that is to hold it, opened (the folders on the
    // way made, no link followed), and the path; a name taken already gets a number. 0 or
    // an errno value.
    int BackupPlace(const std::string& host, platform::FolderHandle& folder, std::string& relative);
    // The announcement of a file: its line kept for the journal.
    int Note(const FileToPlace& file, Announced& announced);

    std::string folder_;
    platform::FolderHandle run_;     // the run's folder, open
    bool started_ = false;           // its journal is there
    bool syncBeforePlacing_ = false; // a line of the batch names a file replaced
    UndoJournalWriter journal_;
    std::unordered_set<std::string> placed_; // targets this run put in place
    // The targets waiting for Place, each announcement in turn (an archive may hold a file
    // twice).
    std::unordered_map<std::string, std::deque<Announced>> announced_;
    // The backup folder used last, by its path below the run's folder.
    std::string lastBackupFolder_;
    platform::FolderHandle lastBackupHandle_;
    std::future<void> dropping_; // drops the oldest runs; declared last, so it ends first
};

} // namespace kortel
