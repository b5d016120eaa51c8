#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/FileSearch.h"
#include "platform/Paths.h"
#include "support/Sandbox.h"

namespace kortel {
namespace {

using test::Sandbox;
using Strings = std::vector<std::string>;

// The files of a host folder as the host lists them, each subfolder's files where the
// listing meets the subfolder, as logical paths; links are passed over.
void ListLikeTheHost(const std::string& host, const std::string& logical, bool recursive,
                     Strings& out) {
    DIR* dir = opendir(host.c_str());
    ASSERT_NE(dir, nullptr) << host;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        ASSERT_EQ(lstat((host + "/" + name).c_str(), &info), 0);
        if (S_ISREG(info.st_mode))
            out.push_back(logical + name);
        else if (S_ISDIR(info.st_mode) && recursive)
            ListLikeTheHost(host + "/" + name, logical + name + "\\", true, out);
    }
    closedir(dir);
}

// A tree with a hidden file, a hidden subfolder, a read-only file, a file without a dot,
// an empty folder and two levels of subfolders.
class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file :
             {"C:\\Tree\\a.txt", "C:\\Tree\\README", "C:\\Tree\\.hidden", "C:\\Tree\\ro.txt",
              "C:\\Tree\\Sub\\b.txt", "C:\\Tree\\Sub\\Deep\\c.TXT", "C:\\Tree\\Sub\\Deep\\d.doc",
              "C:\\Tree\\.hsub\\h.txt", "C:\\Tree\\z.txt"})
            sandbox.WriteFile(file, file);
        sandbox.MakeFolder("C:\\Tree\\Empty");
        ASSERT_EQ(chmod(sandbox.Host("C:\\Tree\\ro.txt").c_str(), 0444), 0);
    }

    Strings HostOrder(const std::string& logicalFolder, bool recursive) {
        Strings out;
        ListLikeTheHost(sandbox.Host(logicalFolder), logicalFolder, recursive, out);
        return out;
    }

    Sandbox sandbox;
};

TEST_F(FindFilesTest, EveryFileInHostOrderWithAndWithoutRecursion) {
    Strings flat;
    FindFiles("*.*", "C:\\Tree", false, flat);
    EXPECT_EQ(flat, HostOrder("C:\\Tree\\", false));
    EXPECT_EQ(flat.size(), 5u); // a.txt, README, .hidden, ro.txt, z.txt

    Strings all;
    FindFiles("*.*", "C:\\Tree\\", true, all);
    EXPECT_EQ(all, HostOrder("C:\\Tree\\", true));
    EXPECT_EQ(all.size(), 9u);
    EXPECT_NE(std::find(all.begin(), all.end(), "C:\\Tree\\.hsub\\h.txt"), all.end());
    EXPECT_EQ(platform::CurrentFolder(), "C:\\Tree\\");
}

TEST_F(FindFilesTest, MaskTakesMatchingNamesOnly) {
    Strings found;
    FindFiles("*.txt", "C:\\Tree", true, found);
    Strings expected;
    for (const std::string& path : HostOrder("C:\\Tree\\", true))
        if (path.size() > 4 && (path.ends_with(".txt") || path.ends_with(".TXT")))
            expected.push_back(path);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.size(), 6u); // no README, .hidden or d.doc

    Strings readme;
    FindFiles("readme", "C:\\Tree", false, readme);
    EXPECT_EQ(readme, Strings{"C:\\Tree\\README"});
}

TEST_F(FindFilesTest, AppendsSpelledAsOnDisk) {
    Strings list{"kept"};
    FindFiles("*.*", "c:\\tree\\SUB", false, list);
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Tree"));
    FindFiles("*", ".HSUB", true, list); // relative to the current folder
    EXPECT_EQ(list, (Strings{"kept", "C:\\Tree\\Sub\\b.txt", "C:\\Tree\\.hsub\\h.txt"}));
    EXPECT_EQ(platform::CurrentFolder(), "C:\\Tree\\.hsub\\");
}

TEST_F(FindFilesTest, MissingOrEmptyFolderAddsNothing) {
    Strings list{"kept"};
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Tree\\Sub"));
    FindFiles("*.*", "C:\\Nowhere", true, list);
    FindFiles("*.*", "", true, list);
    FindFiles("*.*", "C:\\Tree\\a.txt", true, list); // a file is no folder
    FindFiles("*.*", "\\\\server\\share", true, list);
    FindFiles("*.*", "C:\\Tree\\Empty", true, list);
    EXPECT_EQ(list, Strings{"kept"});
    EXPECT_EQ(platform::CurrentFolder(), "C:\\Tree\\Empty\\");
}

TEST_F(FindFilesTest, InvalidMaskFailsAtTheFirstFile) {
    Strings list{"kept"};
    try {
        FindFiles("a[b", "C:\\Tree", true, list);
        FAIL() << "no mask error";
    } catch (const MaskError& error) {
        EXPECT_EQ(std::string(error.what()), "'a[b' — неверная маска в позиции 4");
    }
    EXPECT_EQ(list, Strings{"kept"});
    // A search that meets no file never looks at the mask.
    sandbox.MakeFolder("C:\\Bare\\Inner");
    EXPECT_NO_THROW(FindFiles("a[b", "C:\\Bare", true, list));
}

TEST_F(FindFilesTest, LinksToFoldersAreFollowedButNeverRoundALoop) {
    const std::string tree = sandbox.Host("C:\\Tree");
    sandbox.WriteFile("C:\\Projects\\Shared\\s.txt", "s");
    const std::string shared = sandbox.Host("C:\\Projects\\Shared");
    // Two links to one folder from different places, each searched under its own name; a
    // link back to an ancestor, to the folder itself and, from inside the linked folder, to
    // the folder that links to it, which are not entered.
    ASSERT_EQ(symlink(shared.c_str(), (tree + "/Linked").c_str()), 0);
    ASSERT_EQ(symlink(shared.c_str(), (tree + "/Sub/Again").c_str()), 0);
    ASSERT_EQ(symlink(tree.c_str(), (tree + "/Sub/loop").c_str()), 0);
    ASSERT_EQ(symlink(".", (tree + "/Sub/Deep/self").c_str()), 0);
    ASSERT_EQ(symlink(tree.c_str(), (shared + "/back").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", (tree + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing", (tree + "/dangling").c_str()), 0);
    Strings list;
    FindFiles("*.*", "C:\\Tree", true, list);
    std::sort(list.begin(), list.end());
    Strings expected{"C:\\Tree\\Linked\\s.txt", "C:\\Tree\\Sub\\Again\\s.txt",
                     "C:\\Tree\\link.txt"};
    for (const std::string& path : HostOrder("C:\\Tree\\", true))
        expected.push_back(path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list, expected); // the nine files, the link to a file and the shared file twice

    // Without recursion a link to a folder adds nothing.
    Strings flat;
    FindFiles("*.*", "C:\\Tree", false, flat);
    EXPECT_EQ(flat.size(), 6u);
    // From the linked folder, its link back leads into Tree, where the links to the
    // linked folder are not entered again: s.txt and Tree's ten files.
    Strings viaLink;
    FindFiles("*.*", "C:\\Tree\\Linked", true, viaLink);
    EXPECT_EQ(viaLink.size(), 11u);
    for (const std::string& path : viaLink)
        EXPECT_EQ(path.find("Again"), std::string::npos) << path;
}

TEST(FindFiles, DeepTreeKeepsHostOrder) {
    // Deeper than the levels whose listings stay open at once.
    Sandbox sandbox;
    std::string logical = "C:\\Deep\\";
    for (int level = 0; level < 90; ++level) {
        sandbox.WriteFile(logical + "f" + std::to_string(level) + ".txt", "x");
        sandbox.WriteFile(logical + "g" + std::to_string(level) + ".txt", "x");
        logical += "d\\";
    }
    Strings expected;
    ListLikeTheHost(sandbox.Host("C:\\Deep"), "C:\\Deep\\", true, expected);
    Strings found;
    FindFiles("*.txt", "C:\\Deep", true, found);
    EXPECT_EQ(found.size(), 180u);
    EXPECT_EQ(found, expected);
}

} // namespace
} // namespace kortel
