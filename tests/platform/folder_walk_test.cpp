// Walking down folders by handles: the links it follows and the ones it stops at, the
// folders it makes (told first), and the folders that count as this user's alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FolderWalk.h"
#include "platform/OwnFolder.h"
#include "support/OtherAccount.h"
#include "support/Sandbox.h"

namespace kortel::platform {
namespace {

namespace fs = std::filesystem;
using test::OtherAccount;

// Follows links, so for a link it returns the inode and mode of the target. A failed call is
// recorded as a test failure and leaves the result zeroed.
struct stat Stat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Builds one real folder, real/deep, and links that reach it in different ways: relative (mine),
// absolute (abs), by way of another link (chain), or not at all (loop, dangling).
class FolderWalkTest : public ::testing::Test {
protected:
    FolderWalkTest() : base(sandbox.Root() + "/base") {
        fs::create_directories(base + "/real/deep");
        fs::create_directory_symlink("real", base + "/mine");
        fs::create_directory_symlink(base + "/real", base + "/abs");
        fs::create_directory_symlink("real", base + "/theirs");
        fs::create_directory_symlink("theirs", base + "/chain");
        fs::create_directory_symlink("loop", base + "/loop");
        fs::create_directory_symlink("nowhere", base + "/dangling");
        std::ofstream(base + "/file") << "x";
        // Only the link itself is handed over; chain, which leads to it, is not.
        OtherAccount::Owns(base + "/theirs");
    }

    // Walks `levels` below the base folder.
    FolderHandle Walk(const std::vector<std::string>& levels, WalkStop& stop,
                      const WalkOptions& options = {}) {
        int error = 0;
        // The base is opened on its own, so that a failure there is not mistaken for a stop on the
        // way down.
        const FolderHandle root = OpenFolderPath(base, error);
        EXPECT_TRUE(root) << error;
        return WalkLevels(root, levels, options, stop);
    }

    test::Sandbox sandbox;
    std::string base;
};

TEST_F(FolderWalkTest, OwnLinksAreFollowedLevelByLevelAndEveryOtherStopIsTold) {
    const struct stat deep = Stat(base + "/real/deep");
    struct Case {
        std::vector<std::string> levels;
        int error;
    } cases[] = {
        {{"real", "deep"}, 0},    {{"mine", "deep"}, 0},      {{"abs", "deep"}, 0},
        {{"file", "x"}, ENOTDIR}, {{"missing", "x"}, ENOENT}, {{"loop", "x"}, ELOOP},
        {{"dangling"}, ENOENT},
    };
    for (const Case& c : cases) {
        WalkStop stop;
        const FolderHandle folder = Walk(c.levels, stop);
        EXPECT_EQ(stop.error, c.error) << c.levels[0];
        EXPECT_FALSE(stop.AtUntrustedLink()) << c.levels[0];
        if (c.error != 0)
            continue;
        ASSERT_TRUE(folder);
        struct stat info {};
        ASSERT_EQ(fstat(folder->Fd(), &info), 0);
        // The inode proves that each route ends in real/deep, while Host keeps the name used, such
        // as base/mine/deep.
        EXPECT_EQ(info.st_ino, deep.st_ino) << c.levels[0];
        EXPECT_EQ(folder->Host(), base + "/" + c.levels[0] + "/deep"); // as it was reached
    }
    // The program's own folders follow no link at all.
    WalkStop stop;
    WalkOptions noLinks;
    noLinks.links = LinkRule::None;
    EXPECT_FALSE(Walk({"mine", "deep"}, stop, noLinks));
    // ELOOP alone does not tell the cause, since the endless link above gives it too; there
    // AtUntrustedLink() is false, here stop.link names the link.
    EXPECT_EQ(stop.link, base + "/mine");
    EXPECT_EQ(stop.error, ELOOP);
}

TEST_F(FolderWalkTest, ALinkOfAnotherAccountIsNotFollowedAlsoWhereAnOwnLinkLeadsToIt) {
    const OtherAccount other;
    WalkStop stop;
    EXPECT_FALSE(Walk({"theirs", "deep"}, stop));
    EXPECT_EQ(stop.link, base + "/theirs");
    EXPECT_EQ(stop.error, ELOOP);

    // Cleared so that values left by the first walk cannot satisfy the checks of the second.
    stop = {};
    WalkOptions making;
    making.make = true;
    EXPECT_FALSE(Walk({"chain", "deep"}, stop, making));
    // As a user the test's own links count as another's too: the walk stops at the first.
    EXPECT_EQ(stop.link, base + (OtherAccount::AsRoot() ? "/theirs" : "/chain"));
}

TEST_F(FolderWalkTest, AMissingFolderIsToldBeforeItIsMadeAndNothingIsMadeThroughALink) {
    std::vector<std::string> told;
    WalkOptions options;
    options.make = true;
    // The result decides whether the folder is made: 0 lets the walk go on, and an errno such as
    // ENOSPC ends it with that error and no folder.
    options.beforeMaking = [&](const OpenFolder& parent, const std::string& name) {
        EXPECT_FALSE(fs::exists(parent.HostOf(name)));
        told.push_back(parent.HostOf(name));
        return name == "full" ? ENOSPC : 0;
    };
    WalkStop stop;
    const FolderHandle made = Walk({"mine", "new", "newer"}, stop, options);
    ASSERT_TRUE(made) << stop.error;
    EXPECT_TRUE(fs::is_directory(base + "/real/new/newer"));
    // The paths told go through the link, though the folders appear under real. The parent is
    // told, and made, before its child.
    EXPECT_EQ(told, (std::vector<std::string>{base + "/mine/new", base + "/mine/new/newer"}));

    told.clear();
    EXPECT_FALSE(Walk({"real", "full", "x"}, stop, options));
    EXPECT_EQ(stop.error, ENOSPC);
    EXPECT_FALSE(fs::exists(base + "/real/full"));

    stop = {};
    // Making the missing level would mean creating the link's target, nowhere, so the walk fails
    // although making is allowed.
    EXPECT_FALSE(Walk({"dangling", "x"}, stop, options));
    EXPECT_EQ(stop.error, ENOENT);
    EXPECT_FALSE(fs::exists(base + "/nowhere"));
}

TEST(OwnFolder, OnlyARealFolderOfThisUserThatNobodyElseMayWriteCounts) {
    test::Sandbox sandbox;
    const std::string root = sandbox.Root();
    // The mask keeps the permission bits and drops the file type. For "link" this is the mode of
    // private.
    const auto mode = [](const std::string& path) { return Stat(path).st_mode & 07777; };
    fs::create_directory(root + "/older");
    // The umask may reduce the mode a folder is created with, so chmod sets it exactly.
    chmod((root + "/older").c_str(), 0755);
    fs::create_directory(root + "/open");
    chmod((root + "/open").c_str(), 0777);
    fs::create_directory(root + "/group");
    chmod((root + "/group").c_str(), 0770);
    fs::create_directory(root + "/private");
    chmod((root + "/private").c_str(), 0700);
    fs::create_directory_symlink(root + "/private", root + "/link");

    struct Case {
        std::string name;
        int made;           // MakeOwnFolder
        std::uint32_t mode; // afterwards
    } cases[] = {
        {"new", 0, 0700},      {"older", 0, 0700},     {"private", 0, 0700},
        {"open", EPERM, 0777}, {"group", EPERM, 0770}, {"link", EPERM, 0700},
    };
    // A folder others can only read is tightened, older going from 0755 to 0700. One that group or
    // others may write is refused and keeps its mode, and a link is refused even when it leads to
    // a good folder.
    for (const Case& c : cases) {
        EXPECT_EQ(MakeOwnFolder(root + "/" + c.name), c.made) << c.name;
        EXPECT_EQ(mode(root + "/" + c.name), c.mode) << c.name;
        int error = 0;
        // MakeOwnFolder has already run, so "new" exists and "older" is 0700 by now.
        EXPECT_EQ(OpenOwnFolder(root + "/" + c.name, error) != nullptr, c.made == 0) << c.name;
        EXPECT_EQ(error, c.made) << c.name;
    }
    int error = 0;
    // Opening does not make a missing folder.
    EXPECT_FALSE(OpenOwnFolder(root + "/missing", error));
    EXPECT_EQ(error, ENOENT);

    fs::create_directory(root + "/theirs");
    // With mode 0700 the owner is the only ground left for refusing.
    chmod((root + "/theirs").c_str(), 0700);
    test::OtherAccount::Owns(root + "/theirs");
    const test::OtherAccount other;
    EXPECT_EQ(MakeOwnFolder(root + "/theirs"), EPERM);
    int parentError = 0;
    const FolderHandle parent = OpenFolderPath(root, parentError);
    ASSERT_TRUE(parent);
    // The same rule holds when the folder is reached from an open parent. The variable still holds
    // ENOENT, so EPERM must come from this call.
    EXPECT_FALSE(OpenOwnFolderIn(*parent, "theirs", error));
    EXPECT_EQ(error, EPERM);
}

} // namespace
} // namespace kortel::platform
