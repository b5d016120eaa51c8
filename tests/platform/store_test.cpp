/*
 * Checks a settings store that keeps each value as a file: the root is a folder, the parts of the
 * key are folders below it, and the value name is the file name. Reads give nullopt for a value
 * that is not there, while writes and deletes report success as a bool. The machine root has a
 * second layer: when its folder is read-only, writes go to a folder under the user root, and reads
 * look there first. The roots are global state, set by the sandbox and changed by SetStoreRoots,
 * so every call uses those last set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/SettingsStore.h"
#include "support/ReadOnlyFolder.h"
#include "support/Sandbox.h"

namespace kortel::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadOnlyFolder;
using test::Sandbox;

constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

TEST(SettingsStore, WritesAndReadsValuesUnderTheSandboxRoots) {
    Sandbox sandbox;
    EXPECT_EQ(StoreRootFolder(StoreRoot::Machine), sandbox.Root() + "/store/machine");
    EXPECT_EQ(StoreRootFolder(StoreRoot::User), sandbox.Root() + "/store/user");

    // A missing key is no error: the read gives nullopt and the caller picks its own default.
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, kShellFolders, "Personal"), std::nullopt);
    ASSERT_TRUE(WriteStoreValue(StoreRoot::User, kShellFolders, "Personal", "D:\\Мои документы"));
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, kShellFolders, "Personal"), "D:\\Мои документы");
    // The two roots are separate.
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, kShellFolders, "Personal"), std::nullopt);
    // A second write replaces the value; values keep line breaks and blanks exactly.
    ASSERT_TRUE(WriteStoreValue(StoreRoot::User, kShellFolders, "Personal", " a\r\nb \n"));
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, kShellFolders, "Personal"), " a\r\nb \n");
    ASSERT_TRUE(WriteStoreValue(StoreRoot::User, kShellFolders, "Empty", ""));
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, kShellFolders, "Empty"), "");
    // Nothing is left beside the values but the values.
    size_t files = 0;
    // Personal was written twice and Empty once, which makes two files. A temporary file left by
    // the replacing write would raise the count to three.
    for (const auto& entry :
         fs::directory_iterator(sandbox.Root() + "/store/user/Software/"
                                                 "Microsoft/Windows/CurrentVersion/"
                                                 "Explorer/Shell Folders"))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST(SettingsStore, KeyAndValueNamesCompareWithoutRegardToCase) {
    Sandbox sandbox;
    ASSERT_TRUE(WriteStoreValue(StoreRoot::Machine, "Software\\Kortel", "Strob", "1"));
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, "SOFTWARE\\kortel", "strob"), "1");
    // Backslashes at either end of the key are ignored as well, so this names the same key as
    // Software\Kortel.
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, "\\software\\KORTEL\\", "STROB"), "1");
    // On a host that tells case apart, this write must first find the existing folder and file.
    // Otherwise it would make a second copy and the read below could still return 1.
    ASSERT_TRUE(WriteStoreValue(StoreRoot::Machine, "software\\KORTEL", "STROB", "2"));
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, "Software\\Kortel", "Strob"), "2");
    // One key folder and one value file, in the spelling of the first write.
    EXPECT_TRUE(fs::is_regular_file(sandbox.Root() + "/store/machine/Software/Kortel/Strob"));
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.Root() + "/store/machine"),
                            fs::directory_iterator()),
              1);
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, "Software\\Kortel", "Other"), std::nullopt);
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, "Software\\Missing", "Strob"), std::nullopt);
}

TEST(SettingsStore, NamesNeverLeaveTheRoot) {
    Sandbox sandbox;
    // Such names are accepted and can be read back, not refused. They must therefore be stored
    // under some other form that stays below the root.
    ASSERT_TRUE(WriteStoreValue(StoreRoot::User, "..\\..\\escape", "..", "x"));
    ASSERT_TRUE(WriteStoreValue(StoreRoot::User, "a/b", "c/d", "y"));
    ASSERT_TRUE(WriteStoreValue(StoreRoot::User, "Key", "", "default"));
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, "..\\..\\escape", ".."), "x");
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, "a/b", "c/d"), "y");
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, "Key", ""), "default");
    // Taken literally, the key climbs two folders from store/user and lands in the sandbox root.
    // The next check covers a climb of only one, into store.
    EXPECT_FALSE(fs::exists(sandbox.Root() + "/escape"));
    EXPECT_FALSE(fs::exists(sandbox.Root() + "/store/escape"));
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.Root() + "/store/user"))
        EXPECT_EQ(entry.path().string().rfind(sandbox.Root() + "/store/user/", 0), 0u);
}

TEST(SettingsStore, AMissingRootIsMadeOnFirstWriteAndAnUnwritableOneFails) {
    Sandbox sandbox;
    // Neither fresh nor deep exists yet, so the first write has to make the whole chain of
    // folders.
    SetStoreRoots(sandbox.Root() + "/fresh/machine", sandbox.Root() + "/fresh/deep/user");
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, "K", "v"), std::nullopt);
    ASSERT_TRUE(WriteStoreValue(StoreRoot::User, "K", "v", "1"));
    EXPECT_EQ(ReadStoreValue(StoreRoot::User, "K", "v"), "1");

    // A root below a file can be neither made nor written.
    std::ofstream(sandbox.Root() + "/plain") << "x";
    // Both roots are blocked, so the account's own layer, which lies under the user root, cannot
    // take the write either.
    SetStoreRoots(sandbox.Root() + "/plain/machine", sandbox.Root() + "/plain/user");
    EXPECT_FALSE(WriteStoreValue(StoreRoot::Machine, "K", "v", "1"));
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, "K", "v"), std::nullopt);
}

TEST(SettingsStore, DefaultRootsFollowXdgConfigHome) {
    Sandbox sandbox; // sets XDG_CONFIG_HOME into the sandbox
    // Dropping the sandbox's own roots brings back the default ones, worked out from the
    // environment.
    SetStoreRoots("", "");
    EXPECT_EQ(StoreRootFolder(StoreRoot::User), sandbox.Root() + "/c/home/user/.config/kortel");
}

TEST(SettingsStore, AReadOnlyMachineRootIsReadAndTheAccountsOwnFolderTakesTheWrites) {
    Sandbox sandbox;
    const std::string system = sandbox.Root() + "/store/machine";
    // The account's layer of the machine root sits inside the user root, in a folder of its own.
    const std::string own = sandbox.Root() + "/store/user/machine";
    ASSERT_TRUE(WriteStoreValue(StoreRoot::Machine, "Software\\Kelvo\\kortel", "UpdateServer",
                                "updates.example.org"));
    ASSERT_TRUE(WriteStoreValue(StoreRoot::Machine, "Software\\Kelvo\\kortel", "strob", "1"));
    // Both values have to be written before this, as later writes no longer reach the system
    // folder. The guard lives to the end of the test, so all that follows sees a read-only root.
    const ReadOnlyFolder readOnly(system);
    if (!readOnly.Ready())
        GTEST_SKIP() << "this file system lets every folder be written";

    // Every account reads the administrator's values.
    EXPECT_EQ(StoreRootFolder(StoreRoot::Machine), own);
    // The account has no UpdateServer of its own yet, so the read falls through to the system
    // folder.
    EXPECT_EQ(ReadStoreLine(StoreRoot::Machine, "Software\\Kelvo\\kortel", "UpdateServer"),
              "updates.example.org");
    // What the account writes goes to its own folder, which is read first.
    ASSERT_TRUE(WriteStoreValue(StoreRoot::Machine, "Software\\Kelvo\\kortel", "strob", "3"));
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, "Software\\Kelvo\\kortel", "strob"), "3");
    EXPECT_TRUE(fs::is_regular_file(own + "/Software/Kelvo/kortel/strob"));
    // The file is read directly, because a read through the store would give the account's 3 and
    // hide whether the system copy had changed.
    std::ifstream kept(system + "/Software/Kelvo/kortel/strob");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "1");
    // A value of its own deleted, the machine-wide one shows again.
    ASSERT_TRUE(DeleteStoreValue(StoreRoot::Machine, "Software\\Kelvo\\kortel", "strob"));
    // The delete removes only the account's copy, so the read finds the system's 1 again.
    EXPECT_EQ(ReadStoreValue(StoreRoot::Machine, "Software\\Kelvo\\kortel", "strob"), "1");
}

} // namespace
} // namespace kortel::platform
