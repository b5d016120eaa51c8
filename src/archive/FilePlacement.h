#pragma once

#include <string>

#include "platform/FolderWalk.h"

// How an unpacking puts its files in place, for a caller that must know what it replaced
// and what it made (the backups that let a Synchronize be undone). Called on the thread
// that unpacks, in archive order. Every file and folder is a name in a folder the unpacking
// opened level by level, so that the caller works through the same handle: what it keeps
// and what it records is what the unpacking replaces.
namespace kortel {

// A checked file on its way into place: a finished temporary file and its target, both
// in one open folder.
struct FileToPlace {
    const platform::OpenFolder& folder;
    std::string temporaryName;
    std::string targetName;

    std::string TargetHost() const { return folder.HostOf(targetName); }
};

// The files go in batches: each file of a batch is announced, the batch is committed (what
// the caller notes of them is on the disk), and only then is each file placed. A caller's
// record so always names every file placed, whenever the process is stopped.
class FilePlacement {
public:
    virtual ~FilePlacement() = default;

    // A file is about to be placed: 0, or an errno value (it is then not placed).
    virtual int Announce(const FileToPlace& file) = 0;

    // The files announced since the last commit may be placed: 0, or an errno value (then
    // none of them may).
    virtual int Commit() = 0;

    // Puts a committed file in place of its target, replacing a file that is there, through
    // the handle of its folder: 0, or an errno value, and then the target is as it was and
    // the temporary file still where it was.
    virtual int Place(const FileToPlace& file) = 0;

    // The unpacking is about to make the missing folder `name` in `parent`: 0, or an errno
    // value (it is then not made).
    virtual int MakingFolder(const platform::OpenFolder& parent, const std::string& name) = 0;
};

} // namespace kortel
