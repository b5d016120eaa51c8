#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/HostFolders.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "support/Sandbox.h"

namespace kortel::platform {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

TEST(AbsoluteLogical, ResolvesAgainstTheCurrentFolder) {
    Sandbox sandbox;
    sandbox.MakeFolder("C:\\Work\\Sub");
    ASSERT_TRUE(SetCurrentFolder("C:\\Work"));
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"a.txt", "C:\\Work\\a.txt"},
        {"Sub\\b.txt", "C:\\Work\\Sub\\b.txt"},
        {"..\\x", "C:\\x"},
        {".\\Sub\\.\\c", "C:\\Work\\Sub\\c"},
        {"\\Top", "C:\\Top"},
        {"d:\\Data\\", "D:\\Data\\"},
        {"D:rel", "D:\\rel"},
        {"C:rel", "C:\\Work\\rel"},
        {"C:/Work/x/../y", "C:\\Work\\y"},
        {"C:\\..\\..", "C:\\"},
        {"C:", "C:\\Work\\"},
        {"E:", "E:\\"},
        {"\\\\server\\share\\f", "\\\\server\\share\\f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbsoluteLogical(c.input), c.expected) << c.input;
}

TEST(HostPath, MapsDrivesAndFindsComponentsWithoutRegardToCase) {
    Sandbox sandbox;
    sandbox.WriteFile("C:\\Документы\\Отчёт.TXT", "x");
    EXPECT_EQ(*HostPath("C:\\Документы\\Отчёт.TXT"),
              sandbox.DriveHost('C') + "/Документы/Отчёт.TXT");
    // Other letter case, Latin and Cyrillic, finds the existing spelling.
    EXPECT_EQ(*HostPath("c:\\ДОКУМЕНТЫ\\отчёт.txt"),
              sandbox.DriveHost('C') + "/Документы/Отчёт.TXT");
    // A missing level keeps its spelling, and so does everything below it.
    EXPECT_EQ(*HostPath("C:\\документы\\New\\Deep.txt"),
              sandbox.DriveHost('C') + "/Документы/New/Deep.txt");
    EXPECT_EQ(*HostPath("E:\\"), sandbox.DriveHost('E'));
    EXPECT_FALSE(HostPath("Q:\\nothing").has_value());
    EXPECT_FALSE(HostPath("\\\\server\\share\\f").has_value());
}

TEST(HostPath, ANameThatIsNoUtf8MatchesOnlyItself) {
    Sandbox sandbox;
    // Names in an old single-byte code page: "\xE0" and "\xE1" are different files, of the
    // same length, and neither is a letter case of the other.
    sandbox.WriteFile("C:\\Old\\\xE0.txt", "a");
    EXPECT_EQ(*HostPath("C:\\Old\\\xE1.txt"), sandbox.DriveHost('C') + "/Old/\xE1.txt");
    EXPECT_NE(FoldCase("a\xE0"), FoldCase("a\xE1"));
    EXPECT_EQ(FoldCase("\xD0\x81\xFFZ\xD0\xAF"), "\xD1\x91\xFFz\xD1\x8F"); // Ё, Я still fold
}

TEST(SplitPath, GivesThePartsBetweenSeparators) {
    struct Case {
        const char* path;
        char separator;
        std::vector<std::string_view> parts;
    } cases[] = {
        {"C:\\Мои документы\\Отчёты\\", '\\', {"C:", "Мои документы", "Отчёты"}},
        {"\\\\server\\\\share", '\\', {"server", "share"}},
        {".\\..\\Ёлка", '\\', {".", "..", "Ёлка"}},
        {"", '\\', {}},
        {"/home/ivan//Документы/", '/', {"home", "ivan", "Документы"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPath(c.path, c.separator), c.parts) << c.path;
}

TEST(HostFolders, FindEntriesWithoutRegardToCaseAndTheExactSpellingWins) {
    Sandbox sandbox;
    const std::string folder = sandbox.DriveHost('C') + "/Папка";
    fs::create_directories(folder);
    // Host names as they are: a logical path would find the first in the second's place.
    for (const char* name : {"ОТЧЁТ.txt", "отчёт.txt", "Отчёт.doc", "Ёлка", "readme", "Данные"})
        std::ofstream(folder + "/" + name) << "x";
    struct Case {
        const char* name;
        std::optional<std::string> found;
    } cases[] = {
        {"отчёт.txt", "отчёт.txt"}, // the exact spelling, not "ОТЧЁТ.txt"
        {"ОТЧЁТ.txt", "ОТЧЁТ.txt"}, {"отчёт.DOC", "Отчёт.doc"}, {"ёлка", "Ёлка"},
        {"README", "readme"},       {"данные", "Данные"},       {"нет.txt", std::nullopt},
    };
    const FolderNames names(folder);
    for (const auto& c : cases) {
        EXPECT_EQ(FindEntryWithoutCase(folder, c.name), c.found) << c.name;
        EXPECT_EQ(names.Find(c.name), c.found) << c.name;
    }
    EXPECT_EQ(FindEntryWithoutCase(folder + "/missing", "x"), std::nullopt);

    // Missing levels are made as spelled below the existing ones found in any case; a
    // level that is a file stops the walk.
    EXPECT_TRUE(CreateMissingFolders("C:\\папка\\данные\\..\\Новая\\Глубже\\"));
    EXPECT_TRUE(fs::is_directory(folder + "/Новая/Глубже"));
    EXPECT_FALSE(CreateMissingFolders("C:\\Папка\\ёлка\\Внутри"));
    EXPECT_FALSE(CreateMissingFolders("\\\\server\\share\\x"));
    EXPECT_FALSE(CreateMissingFolders("Q:\\x"));
    EXPECT_EQ(CreateHostFolders(sandbox.Root() + "/a/b/c"), 0);
    EXPECT_TRUE(fs::is_directory(sandbox.Root() + "/a/b/c"));
    EXPECT_EQ(CreateHostFolders(folder + "/Ёлка/x"), ENOTDIR);
}

TEST(LogicalPath, TakesTheDriveWithTheLongestRoot) {
    Sandbox sandbox;
    EXPECT_EQ(*LogicalPath(sandbox.DriveHost('D') + "/Photo/a.jpg"), "D:\\Photo\\a.jpg");
    EXPECT_EQ(*LogicalPath(sandbox.DriveHost('D')), "D:\\");
    EXPECT_EQ(*LogicalPath(sandbox.DriveHost('C') + "//x///y"), "C:\\x\\y");
    // A host folder beside the drives is covered by no drive of the sandbox.
    EXPECT_FALSE(LogicalPath("/usr/bin").has_value());
    EXPECT_FALSE(LogicalPath(sandbox.DriveHost('D') + "x").has_value());
}

TEST(LogicalPath, DefaultMapShowsEveryHostPathOnC) {
    SetDriveMap({{'c', "/"}});
    EXPECT_EQ(*LogicalPath("/home/ivan/Documents"), "C:\\home\\ivan\\Documents");
    EXPECT_EQ(*HostPath("C:\\home\\ivan"), "/home/ivan");
}

TEST(DriveMap, FurtherDrivesComeFromTheStoreWrittenByHand) {
    Sandbox sandbox;
    // A value file written with an editor or echo ends in a line break; it is no part of
    // the folder.
    fs::create_directories(sandbox.Root() + "/store/user/Drives");
    std::ofstream(sandbox.Root() + "/store/user/Drives/D") << sandbox.DriveHost('D') << "/\n";
    std::ofstream(sandbox.Root() + "/store/user/Drives/E") << sandbox.DriveHost('E') << "\r\n";
    SetDriveMap({}); // back to the default map
    EXPECT_EQ(*HostPath("D:\\Data\\a.txt"), sandbox.DriveHost('D') + "/Data/a.txt");
    EXPECT_EQ(*HostPath("E:\\"), sandbox.DriveHost('E'));
    EXPECT_EQ(*LogicalPath(sandbox.DriveHost('E') + "/x"), "E:\\x");
    EXPECT_EQ(*HostPath("C:\\etc"), "/etc");
}

TEST(CurrentFolder, KeepsTheSpellingFoundOnDiskAndRefusesFiles) {
    Sandbox sandbox;
    sandbox.WriteFile("C:\\Data\\file.txt", "x");
    EXPECT_TRUE(SetCurrentFolder("c:\\DATA"));
    EXPECT_EQ(CurrentFolder(), "C:\\Data\\");
    EXPECT_EQ(CanonicalLogical("FILE.TXT"), "C:\\Data\\file.txt");
    EXPECT_FALSE(SetCurrentFolder("C:\\Data\\file.txt"));
    EXPECT_FALSE(SetCurrentFolder("C:\\Missing"));
    EXPECT_FALSE(SetCurrentFolder("\\\\server\\share"));
    EXPECT_EQ(CurrentFolder(), "C:\\Data\\");
    // The process's own working folder is never changed.
    EXPECT_NE(std::filesystem::current_path().string(), sandbox.DriveHost('C') + "/Data");
}

TEST(Attributes, ReadOnlyIsAMissingWritePermissionAndClearingAddsIt) {
    Sandbox sandbox;
    const std::string host = sandbox.WriteFile("C:\\ro.txt", "x");
    chmod(host.c_str(), 0444);
    EXPECT_TRUE(IsReadOnly(host));
    EXPECT_TRUE(ClearAttributes(host));
    EXPECT_FALSE(IsReadOnly(host));
    EXPECT_FALSE(ClearAttributes(host + ".missing"));
    EXPECT_TRUE(IsHiddenName(".profile"));
    EXPECT_FALSE(IsHiddenName(".."));
    EXPECT_FALSE(IsHiddenName("a.txt"));
    EXPECT_TRUE(FileExists("C:\\RO.TXT"));
    EXPECT_FALSE(FolderExists("C:\\ro.txt"));
    EXPECT_TRUE(FolderExists("C:\\Program"));
}

TEST(ExecutableFolder, IsTheFolderOfTheProgramWithOneBackslash) {
    Sandbox sandbox;
    EXPECT_EQ(ExecutableFolder(), "C:\\Program\\");
}

} // namespace
} // namespace kortel::platform
