/*
 * Checks the removal and creation of folders on real host files. Tests build a tree in the sandbox
 * under logical paths such as C:\Work, run one of the operations, then look at the result mostly
 * through host paths, where links and letter case show as they are. Two pieces of state outlive a
 * single call: the current folder, which DeleteFolderTree moves and DeleteHostFolderTree leaves
 * alone, and the file fault hook, which the fixture clears after each test.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/FolderOps.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "support/Sandbox.h"

namespace kortel {
namespace {

using test::Sandbox;

// Uses lstat, so a link counts as present by itself, even when its target is gone.
bool Exists(const std::string& host) {
    struct stat info {};
    return lstat(host.c_str(), &info) == 0;
}

// Names come in readdir order, unsorted, because one test relies on that order. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> HostListing(const std::string& host) {
    std::vector<std::string> names;
    DIR* dir = opendir(host.c_str());
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        closedir(dir);
    return names;
}

class FolderOpsTest : public ::testing::Test {
protected:
    // The hook is set through a free function and so outlives the fixture. One test's hook refers
    // to locals of its body, so it must be cleared before further file operations run.
    void TearDown() override { platform::SetFileFaultForTesting({}); }

    // What a removal must get through, in the folder `tree`: a read-only file and a
    // read-only folder; and what it must not follow: links to the folder C:\Outside and to
    // its file keep.txt ("k"), which go as links while what they point at stays.
    void PlantLockedEntriesAndLinksOut(const std::string& tree) {
        sandbox.WriteFile(tree + "\\ro.txt", "r");
        sandbox.WriteFile(tree + "\\Locked\\x.txt", "x");
        sandbox.WriteFile("C:\\Outside\\keep.txt", "k");
        const std::string host = sandbox.Host(tree);
        ASSERT_EQ(chmod((host + "/ro.txt").c_str(), 0444), 0);
        // Comes after x.txt is written, since mode 0555 bars an ordinary user from adding or
        // removing entries in the folder.
        ASSERT_EQ(chmod((host + "/Locked").c_str(), 0555), 0);
        const std::string outside = sandbox.Host("C:\\Outside");
        ASSERT_EQ(symlink(outside.c_str(), (host + "/to-folder").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (host + "/to-file").c_str()), 0);
    }

    Sandbox sandbox;
};

TEST_F(FolderOpsTest, DeleteFolderTreeRemovesEverything) {
    sandbox.WriteFile("C:\\Work\\Tree\\.hidden\\inner.txt", "h");
    const std::string tree = sandbox.Host("C:\\Work\\Tree");
    // An ASSERT inside the helper only leaves the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(PlantLockedEntriesAndLinksOut("C:\\Work\\Tree"));

    EXPECT_TRUE(DeleteFolderTree("c:\\work\\TREE\\"));
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(sandbox.ReadFile("C:\\Outside\\keep.txt"), "k");
    EXPECT_EQ(platform::CurrentFolder(), "C:\\Work\\");

    // Relative to the current folder.
    sandbox.WriteFile("C:\\Work\\Rel\\a\\b.txt", "b");
    // Resolves against C:\Work\, where the removal above left the current folder, so the order of
    // the two calls matters.
    EXPECT_TRUE(DeleteFolderTree("Rel"));
    EXPECT_FALSE(Exists(sandbox.Host("C:\\Work\\Rel")));
}

TEST_F(FolderOpsTest, DeleteHostFolderTreeLeavesTheCurrentFolderAndWhatLinksPointAt) {
    const std::string run = sandbox.Host("C:\\Runs\\Old");
    ASSERT_NO_FATAL_FAILURE(PlantLockedEntriesAndLinksOut("C:\\Runs\\Old"));
    const std::string outside = sandbox.Host("C:\\Outside");
    // This link lies beside Old, not in it, so the removal of Old does not touch it.
    ASSERT_EQ(symlink(outside.c_str(), (sandbox.Host("C:\\Runs") + "/Link").c_str()), 0);
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Outside"));

    EXPECT_TRUE(DeleteHostFolderTree(run));
    EXPECT_FALSE(Exists(run));
    // A link is no folder of ours: neither it nor its target goes.
    EXPECT_FALSE(DeleteHostFolderTree(sandbox.Host("C:\\Runs") + "/Link"));
    EXPECT_TRUE(Exists(sandbox.Host("C:\\Runs") + "/Link"));
    EXPECT_EQ(sandbox.ReadFile("C:\\Outside\\keep.txt"), "k");
    EXPECT_EQ(platform::CurrentFolder(), "C:\\Outside\\");
}

TEST_F(FolderOpsTest, DeleteFolderTreeRemovesADeepTree) {
    // Deeper than the levels whose listings stay open at once.
    std::string logical = "C:\\Deep";
    // Level 0 writes into C:\Deep itself and each later level one folder further down: 180 files
    // in all, and the last "\d" appended is never created.
    for (int level = 0; level < 90; ++level) {
        sandbox.WriteFile(logical + "\\a.txt", "a");
        sandbox.WriteFile(logical + "\\z.txt", "z");
        logical += "\\d";
    }
    EXPECT_TRUE(DeleteFolderTree("C:\\Deep"));
    EXPECT_FALSE(Exists(sandbox.Host("C:\\Deep")));
}

TEST_F(FolderOpsTest, DeleteFolderTreeRefusesWhatIsNoFolder) {
    sandbox.WriteFile("C:\\Work\\file.txt", "f");
    // If an empty path were taken as the current folder, file.txt would go too, and the read after
    // the loop would show it.
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Work"));
    for (const char* path :
         {"", "C:\\Missing", "C:\\Work\\file.txt", "C:\\", "C:", "Q:\\x", "\\\\server\\share"})
        EXPECT_FALSE(DeleteFolderTree(path)) << path;
    EXPECT_EQ(sandbox.ReadFile("C:\\Work\\file.txt"), "f");
}

TEST_F(FolderOpsTest, DeleteFolderTreeOfALinkRemovesTheLinkOnly) {
    sandbox.WriteFile("C:\\Data\\keep.txt", "k");
    ASSERT_EQ(symlink(sandbox.Host("C:\\Data").c_str(), (sandbox.DriveHost('C') + "/Link").c_str()),
              0);
    // Here a link counts as success and is removed, whereas DeleteHostFolderTree refuses one.
    EXPECT_TRUE(DeleteFolderTree("C:\\Link"));
    EXPECT_FALSE(Exists(sandbox.DriveHost('C') + "/Link"));
    EXPECT_EQ(sandbox.ReadFile("C:\\Data\\keep.txt"), "k");
}

TEST_F(FolderOpsTest, DeleteFolderTreeStopsAtTheFirstFailure) {
    for (int i = 0; i < 8; ++i)
        sandbox.WriteFile("C:\\Tree\\f" + std::to_string(i), "x");
    const std::string tree = sandbox.Host("C:\\Tree");
    // Taken before the removal, which is expected to meet the files in this same order.
    const std::vector<std::string> order = HostListing(tree);
    const std::string failing = tree + "/" + order[3];
    platform::SetFileFaultForTesting(
        [&](platform::FileOperation operation, const std::string& host) {
            return operation == platform::FileOperation::RemoveFile && host == failing ? EBUSY : 0;
        });
    EXPECT_FALSE(DeleteFolderTree("C:\\Tree"));
    // With the fault on order[3], entries 0 to 2 are gone, while 3 to 7 remain.
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(Exists(tree + "/" + order[i]), i >= 3) << order[i];
    // After a failure the current folder stays where the removal stopped; after success it is the
    // parent.
    EXPECT_EQ(platform::CurrentFolder(), "C:\\Tree\\");
}

TEST_F(FolderOpsTest, DeleteFolderTreeStopsAtAnImmutableFile) {
    sandbox.WriteFile("C:\\Tree\\Sub\\stuck.txt", "s");
    sandbox.WriteFile("C:\\Tree\\Sub\\other.txt", "o");
    const std::string stuck = sandbox.Host("C:\\Tree\\Sub\\stuck.txt");
    const std::string quoted = "'" + stuck + "'";
    if (std::system(("chattr +i " + quoted + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system cannot make a file immutable";
    const bool removed = DeleteFolderTree("C:\\Tree");
    // The flag comes off before the checks, because until then not even root can delete the file.
    std::system(("chattr -i " + quoted).c_str());
    EXPECT_FALSE(removed);
    // other.txt is not checked: whether it goes before the failure depends on the listing order.
    EXPECT_TRUE(Exists(stuck));
    EXPECT_TRUE(Exists(sandbox.Host("C:\\Tree\\Sub")));
    EXPECT_EQ(platform::CurrentFolder(), "C:\\Tree\\Sub\\");
}

TEST_F(FolderOpsTest, DeleteFileForced) {
    sandbox.WriteFile("C:\\W\\ro.txt", "r");
    sandbox.WriteFile("C:\\W\\target.txt", "t");
    sandbox.MakeFolder("C:\\W\\Folder");
    const std::string w = sandbox.Host("C:\\W");
    ASSERT_EQ(chmod((w + "/ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(symlink((w + "/target.txt").c_str(), (w + "/link.txt").c_str()), 0);

    DeleteFileForced("C:\\W\\RO.TXT");
    DeleteFileForced("C:\\W\\link.txt");
    // A folder, a missing file and an empty path must all pass without an exception, and the
    // folder stays.
    DeleteFileForced("C:\\W\\Folder");
    DeleteFileForced("C:\\W\\missing.txt");
    DeleteFileForced("");
    EXPECT_FALSE(Exists(w + "/ro.txt"));
    EXPECT_FALSE(Exists(w + "/link.txt"));
    EXPECT_EQ(sandbox.ReadFile("C:\\W\\target.txt"), "t");
    EXPECT_TRUE(Exists(w + "/Folder"));
}

TEST_F(FolderOpsTest, CreateFolderPath) {
    sandbox.MakeFolder("C:\\A");
    EXPECT_TRUE(CreateFolderPath("C:\\A\\B\\C"));
    EXPECT_TRUE(Exists(sandbox.DriveHost('C') + "/A/B/C"));
    EXPECT_TRUE(CreateFolderPath("c:\\a\\b\\c\\\\")); // exists already, in any letter case
    // On a host that tells letter case apart, a wrongly created "b" would be listed beside "B".
    EXPECT_EQ(HostListing(sandbox.DriveHost('C') + "/A"), std::vector<std::string>{"B"});

    ASSERT_TRUE(platform::SetCurrentFolder("C:\\A"));
    EXPECT_TRUE(CreateFolderPath("Rel\\Deeper"));
    EXPECT_TRUE(Exists(sandbox.DriveHost('C') + "/A/Rel/Deeper"));

    // A file in the way stops the walk; the levels made before it stay.
    sandbox.WriteFile("C:\\A\\New\\file", "f");
    EXPECT_FALSE(CreateFolderPath("C:\\A\\New\\file\\X"));
    for (const char* path : {"", "\\\\", "\\\\server\\share\\x", "Q:\\x"})
        EXPECT_FALSE(CreateFolderPath(path)) << path;
}

} // namespace
} // namespace kortel
