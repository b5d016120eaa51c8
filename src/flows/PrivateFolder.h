#pragma once

#include <string>

// A folder of this process alone (mode 0700, a fresh name) inside another folder, so that
// nobody else can put a file or a link where the program writes something it then reads
// or renames into place. Removed, with the files it holds, when destroyed.
namespace kortel {

class PrivateFolder {
public:
    // Made in `parentFolder` (logical) under a name beginning with `prefix`; Folder() is
    // empty when it cannot be made (a missing or read-only parent).
    PrivateFolder(const std::string& parentFolder, const std::string& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // The logical folder with one trailing backslash; "" when it could not be made.
    const std::string& Folder() const { return logical_; }
    // The host path of a file in it.
    std::string HostPathOf(const std::string& name) const { return host_ + "/" + name; }

private:
    std::string host_;
    std::string logical_;
};

} // namespace kortel
