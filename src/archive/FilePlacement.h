#pragma once

#include <string>

// How an unpacking puts its files in place, for a caller that must know what it replaced
// and what it made (the backups that let a Synchronize be undone). Called on the thread
// that unpacks, in archive order.
namespace kortel {

class FilePlacement {
public:
    virtual ~FilePlacement() = default;

    // Puts a finished, checked temporary file in place of its target, replacing a file
    // that is there: 0, or an errno value when it cannot, and then the target is as it
    // was and the temporary file still where it was.
    virtual int Place(const std::string& temporaryHost, const std::string& targetHost) = 0;

    // The unpacking made a folder that was missing.
    virtual void FolderMade(const std::string& folderHost) = 0;
};

} // namespace kortel
