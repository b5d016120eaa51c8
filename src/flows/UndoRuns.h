#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flows/UndoJournal.h"
#include "platform/FolderWalk.h"
#include "settings/Records.h"

// Where the backups of the Synchronize runs are kept, and the runs kept there: each run has
// a folder "<date time>" of its own, holding its journal (UndoJournal.h) and the old files
// below their logical paths ("C/home/ivan/Documents/a.txt").
namespace kortel {

inline constexpr std::size_t kUndoRunsKept = 5;

// A folder that may hold the run folders.
struct UndoRoot {
    std::string host;
    // A folder in a place that others may write (/var/tmp), which must be this user's own
    // before anything is put in it; empty for the user's own XDG folders.
    std::string ownFolder;
};

// The folders that may hold the run folders, in order of preference: "kortel/undo" in the
// XDG data home, state home and cache home, then "kortel-<uid>/undo" in $TMPDIR, else in
// /var/tmp.
std::vector<UndoRoot> UndoRoots();

// The folders Save packs for a configuration, as host paths: the `dirmydoc` and `filemydoc`
// items below My Documents and the `dirdr` and `filedr` items; and the single files of
// `files`. A Synchronize restores nothing elsewhere, and its undo acts nowhere else.
std::vector<std::string> PackedFolders(const Configuration& configuration,
                                       const std::string& myDocuments);

// The first root that lies in none of the packed folders (links resolved on both sides),
// so that Save never packs the backups; nothing when every one does.
std::optional<UndoRoot> ChooseUndoRoot(const std::vector<UndoRoot>& roots,
                                       const std::vector<std::string>& packedFolders);

struct UndoRunFolder {
    std::string host; // the run's folder
    UndoJournalHeader header;
    platform::FolderHandle folder; // the run's folder, open
};

// Opens a root that must be this user's alone (OwnFolder.h; its own folder in a place others
// may write first; one of this user's that others may only read is narrowed to 0700):
// nothing, with `error` set (ENOENT: there is none yet; EPERM: it is another account's,
// others may write it, or a link) and the folder that failed in `failed`.
platform::FolderHandle OpenUndoRoot(const UndoRoot& root, int& error,
                                    std::string* failed = nullptr);

// The journal of a run folder.
std::string JournalOf(const std::string& runHost);

// The runs in all the roots (folders with a journal; anything else there is no run),
// oldest first by run number. Only a root and a run folder of this user's alone count: any
// other (another account's, open to others, a link) is passed over, and its host path goes
// to `passedOver` when given.
std::vector<UndoRunFolder> ListUndoRuns(const std::vector<UndoRoot>& roots,
                                        std::vector<std::string>* passedOver = nullptr);

// The message that names the roots and run folders passed over (ListUndoRuns), once.
std::string PassedOverText(const std::vector<std::string>& passedOver);

// Removes a run folder with everything in it; false when some of it stays. `pass`, when
// given, lets pending window messages run while a large run goes.
bool RemoveUndoRun(const std::string& runHost, const std::function<void()>& pass = {});

// Removes the oldest runs of all the roots until `keep` are left. Works on host paths only,
// so it may run on a thread of its own.
void DropOldUndoRuns(const std::vector<UndoRoot>& roots, std::size_t keep);

} // namespace kortel
