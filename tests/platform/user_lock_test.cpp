/*
 * Checks a lock that allows one holder at a time for each user store. Taking it never waits: the
 * object is made in any case, and HeldElsewhere tells whether another holder was there first. The
 * lock is a file under the user root, so the roots must be set before it is taken, and it is let
 * go when the object is destroyed.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "platform/SettingsStore.h"
#include "platform/UserLock.h"
#include "support/Sandbox.h"

extern char** environ;

namespace kortel::platform {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

TEST(UserLock, OneHolderAtATimeUntilItGoes) {
    Sandbox sandbox;
    std::optional<UserLock> first(std::in_place);
    EXPECT_FALSE(first->HeldElsewhere());
    EXPECT_EQ(UserLock::FilePath(), sandbox.Root() + "/store/user/command.lock");
    {
        const UserLock second; // another open of the file, as another process makes
        EXPECT_TRUE(second.HeldElsewhere());
    }
    first.reset();
    const UserLock third;
    EXPECT_FALSE(third.HeldElsewhere());
}

TEST(UserLock, AProgramStartedMeanwhileDoesNotKeepIt) {
    Sandbox sandbox;
    std::optional<UserLock> held(std::in_place);
    ASSERT_FALSE(held->HeldElsewhere());
    char sleep[] = "/bin/sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t pid = -1;
    // A spawned program inherits every descriptor not marked close-on-exec. If the lock's were
    // among them, the sleeping child would keep the lock after the reset below.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    held.reset();
    EXPECT_FALSE(UserLock().HeldElsewhere());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(UserLock, AStoreThatCannotBeWrittenLetsTheCommandRun) {
    Sandbox sandbox;
    // The user root lies below a file, so neither its folder nor the lock can be made.
    const std::string blocker = sandbox.Root() + "/file";
    std::ofstream(blocker) << "x";
    SetStoreRoots(sandbox.Root() + "/store/machine", blocker + "/user");
    const UserLock lock;
    // A lock that cannot be made counts as free, so a broken store does not stop the command.
    EXPECT_FALSE(lock.HeldElsewhere());
    EXPECT_FALSE(fs::exists(blocker + "/user"));
}

} // namespace
} // namespace kortel::platform
