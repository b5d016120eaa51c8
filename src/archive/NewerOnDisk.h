#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// The files an unpacking would replace although they changed on this computer after their
// archive was written, so that a Synchronize can ask first.
namespace kortel {

class NewerOnDisk {
public:
    // Keeps the names of the first `namesKept` files found.
    explicit NewerOnDisk(std::size_t namesKept) : namesKept_(namesKept) {}

    // Looks at every file entry of an archive as it would be restored below `restoreFolder`
    // (logical): a file there (not a folder or link) whose time of last change is later than
    // the entry's by more than the two seconds of the zip time counts, once however many
    // archives hold it. An archive that is missing or cannot be read is passed over: the
    // unpacking tells of it. `afterEntry`, when given, is called after each entry.
    void Look(const std::string& archivePath, const std::string& restoreFolder,
              const std::function<void()>& afterEntry = {});

    std::size_t Count() const { return counted_.size(); }
    // The logical paths of the first files found, in the order found.
    const std::vector<std::string>& First() const { return first_; }

private:
    std::size_t namesKept_;
    std::unordered_set<std::string> counted_; // host paths
    std::vector<std::string> first_;
};

} // namespace kortel
