// Moving files and folder trees into backups and back: one rename on one file system, a
// copy that keeps contents, permissions, times and links across file systems (a tmpfs
// folder in /dev/shm stands for the other one), and merging into a folder that is there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/FileOps.h"
#include "platform/FolderWalk.h"
#include "platform/MovePaths.h"
#include "support/Sandbox.h"

namespace kortel::platform {
namespace {

namespace fs = std::filesystem;

// A path as MovePaths takes it: a name in its folder, which is opened by its path.
struct At {
    explicit At(const std::string& path) {
        int error = 0;
        folder = OpenFolderPath(fs::path(path).parent_path().string(), error);
        EXPECT_TRUE(folder) << path << ": " << error;
        name = fs::path(path).filename().string();
    }
    operator PathAt() const { return {*folder, name}; }

    FolderHandle folder;
    std::string name;
};

void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct stat Stat(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// An old time, so that a copy that takes the time of the moment shows.
void SetOldTime(const std::string& path) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A tree: a file with an old time, a read-only file in a read-only folder, a link.
void MakeTree(const std::string& root) {
    Write(root + "/a.txt", "первый");
    SetOldTime(root + "/a.txt");
    Write(root + "/sub/ro.txt", "только чтение");
    chmod((root + "/sub/ro.txt").c_str(), 0444);
    chmod((root + "/sub").c_str(), 0555);
    ASSERT_EQ(symlink("a.txt", (root + "/link").c_str()), 0);
}

void ExpectTree(const std::string& root) {
    EXPECT_EQ(Read(root + "/a.txt"), "первый");
    EXPECT_EQ(Stat(root + "/a.txt").st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(Read(root + "/sub/ro.txt"), "только чтение");
    EXPECT_EQ(Stat(root + "/sub/ro.txt").st_mode & 07777, 0444u);
    EXPECT_EQ(Stat(root + "/sub").st_mode & 07777, 0555u);
    EXPECT_TRUE(fs::is_symlink(root + "/link"));
    EXPECT_EQ(fs::read_symlink(root + "/link"), "a.txt");
}

class MovePathsTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetFileFaultForTesting({});
        if (!other_.empty()) {
            std::error_code error;
            for (auto& entry : fs::recursive_directory_iterator(other_, error))
                if (!entry.is_symlink())
                    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(other_, error);
        }
    }

    // A folder on another file system than the sandbox; skips the test where there is none.
    std::string OtherFileSystem() {
        std::string pattern = "/dev/shm/kortel-move-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return "";
        other_ = pattern;
        if (Stat(other_).st_dev == Stat(sandbox.Root()).st_dev)
            return "";
        return other_;
    }

    std::string Here(const std::string& name) const { return sandbox.Root() + "/" + name; }

    test::Sandbox sandbox;
    std::string other_;
};

TEST_F(MovePathsTest, OnOneFileSystemEverythingMovesByRenameAndTheKeptFileIsTheSameFile) {
    Write(Here("old.txt"), "старый");
    const ino_t inode = Stat(Here("old.txt")).st_ino;
    ASSERT_EQ(KeepAlongside(At(Here("old.txt")), At(Here("kept.txt"))), 0);
    EXPECT_EQ(Stat(Here("kept.txt")).st_ino, inode);
    EXPECT_EQ(KeepAlongside(At(Here("old.txt")), At(Here("kept.txt"))), EEXIST);
    Write(Here("new.txt"), "новый");
    ASSERT_EQ(MoveFileOver(At(Here("new.txt")), At(Here("old.txt"))), 0);
    EXPECT_EQ(Read(Here("old.txt")), "новый");
    EXPECT_EQ(Read(Here("kept.txt")), "старый");
    EXPECT_FALSE(fs::exists(Here("new.txt")));

    MakeTree(Here("tree"));
    const ino_t folder = Stat(Here("tree/sub")).st_ino;
    ASSERT_EQ(MoveTree(At(Here("tree/sub")), At(Here("moved"))), 0); // a read-only folder, too
    ASSERT_EQ(MoveTree(At(Here("moved")), At(Here("tree/sub"))), 0);
    EXPECT_EQ(Stat(Here("tree/sub")).st_ino, folder);
    ASSERT_EQ(MoveTree(At(Here("tree")), At(Here("backup"))), 0);
    EXPECT_FALSE(fs::exists(Here("tree")));
    ExpectTree(Here("backup"));
}

TEST_F(MovePathsTest, AcrossFileSystemsCopiesKeepContentsPermissionsTimesAndLinks) {
    const std::string other = OtherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system in /dev/shm";

    Write(Here("old.txt"), "старый");
    SetOldTime(Here("old.txt"));
    chmod(Here("old.txt").c_str(), 0640);
    ASSERT_EQ(KeepAlongside(At(Here("old.txt")), At(other + "/kept.txt")), 0);
    EXPECT_EQ(Read(other + "/kept.txt"), "старый");
    EXPECT_EQ(Read(Here("old.txt")), "старый"); // kept alongside, not moved
    EXPECT_EQ(Stat(other + "/kept.txt").st_mode & 07777, 0640u);
    EXPECT_EQ(Stat(other + "/kept.txt").st_mtim.tv_nsec, 123456789);
    ASSERT_EQ(symlink("old.txt", Here("link").c_str()), 0);
    ASSERT_EQ(KeepAlongside(At(Here("link")), At(other + "/link")), 0);
    EXPECT_EQ(fs::read_symlink(other + "/link"), "old.txt");

    ASSERT_EQ(MoveFileOver(At(other + "/kept.txt"), At(Here("old.txt"))), 0);
    EXPECT_FALSE(fs::exists(other + "/kept.txt"));
    EXPECT_EQ(Stat(Here("old.txt")).st_mode & 07777, 0640u);

    MakeTree(Here("tree"));
    ASSERT_EQ(MoveTree(At(Here("tree")), At(other + "/tree")), 0);
    EXPECT_FALSE(fs::exists(Here("tree")));
    ExpectTree(other + "/tree");
    ASSERT_EQ(MoveTree(At(other + "/tree"), At(Here("tree"))), 0);
    EXPECT_FALSE(fs::exists(other + "/tree"));
    ExpectTree(Here("tree"));
}

TEST_F(MovePathsTest, ACopyThatFailsPartWayLeavesTheOriginalAndNoTemporaryFile) {
    const std::string other = OtherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system in /dev/shm";
    Write(Here("tree/a.txt"), "a");
    Write(Here("tree/b.txt"), "b");
    SetFileFaultForTesting([&](FileOperation operation, const std::string& host) {
        return operation == FileOperation::Write && host == other + "/tree/b.txt" ? ENOSPC : 0;
    });

    EXPECT_EQ(MoveTree(At(Here("tree")), At(other + "/tree")), ENOSPC);
    EXPECT_EQ(Read(Here("tree/b.txt")), "b");
    EXPECT_FALSE(fs::exists(Here("tree/a.txt"))); // what moved before stays moved
    EXPECT_EQ(Read(other + "/tree/a.txt"), "a");
    for (const auto& entry : fs::directory_iterator(other + "/tree"))
        EXPECT_EQ(entry.path().filename(), "a.txt");
}

TEST_F(MovePathsTest, AFolderThatIsThereTakesTheTreeEntryByEntryAndKeepsItsOwnFiles) {
    Write(Here("backup/Proj/kept.txt"), "из резервной копии");
    Write(Here("backup/Proj/taken.txt"), "прежний");
    Write(Here("backup/Proj/sub/deep.txt"), "глубоко");
    Write(Here("Proj/taken.txt"), "новый, после синхронизации");
    fs::create_directories(Here("Proj/sub"));
    fs::create_directories(Here("Empty"));
    Write(Here("backup/Empty/x.txt"), "x");
    // A link where the tree has a folder is a name taken, never a way elsewhere.
    Write(Here("backup/Proj/linked/x.txt"), "x");
    fs::create_directories(Here("elsewhere"));
    fs::create_directory_symlink(Here("elsewhere"), Here("Proj/linked"));

    EXPECT_EQ(MoveTree(At(Here("backup/Proj")), At(Here("Proj"))), EEXIST);
    EXPECT_EQ(Read(Here("Proj/kept.txt")), "из резервной копии");
    EXPECT_EQ(Read(Here("Proj/sub/deep.txt")), "глубоко");
    EXPECT_EQ(Read(Here("Proj/taken.txt")), "новый, после синхронизации");
    EXPECT_EQ(Read(Here("backup/Proj/taken.txt")), "прежний");
    EXPECT_FALSE(fs::exists(Here("backup/Proj/kept.txt")));
    EXPECT_TRUE(fs::is_empty(Here("elsewhere")));
    EXPECT_EQ(Read(Here("backup/Proj/linked/x.txt")), "x");

    // An empty folder gives way to the tree, which so keeps its own folder.
    const ino_t folder = Stat(Here("backup/Empty")).st_ino;
    EXPECT_EQ(MoveTree(At(Here("backup/Empty")), At(Here("Empty"))), 0);
    EXPECT_EQ(Stat(Here("Empty")).st_ino, folder);
    EXPECT_EQ(Read(Here("Empty/x.txt")), "x");
}

} // namespace
} // namespace kortel::platform
