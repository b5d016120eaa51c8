#pragma once

#include <string>

// One long command at a time for each user, across processes: the windows and the command
// line of one user take the same lock, so that a Save in the window and a synchronisation
// started by a timer never work on the same set at once. It is an flock on "command.lock"
// in the user root of the settings store. That folder and not $XDG_RUNTIME_DIR: cron starts
// its jobs without XDG_RUNTIME_DIR, and a lock file that depends on the session would let
// the two overlap.
namespace kortel::platform {

class UserLock {
public:
    // Tries to take the lock without waiting.
    UserLock();
    // Releases it.
    ~UserLock();
    UserLock(const UserLock&) = delete;
    UserLock& operator=(const UserLock&) = delete;

    // True when another holder (another process, or another UserLock of this one) has the
    // lock. False when this object holds it, and also when the lock file cannot be made
    // (a store folder that cannot be written): the command then runs unguarded rather
    // than not at all.
    bool HeldElsewhere() const { return heldElsewhere_; }

    // The host path of the lock file.
    static std::string FilePath();

private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

} // namespace kortel::platform
