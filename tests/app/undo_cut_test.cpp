// A Synchronize killed part way, then undone, as a timer or a script meets it: the real
// kortel binary, killed with SIGKILL once it has made some of the files, whatever it was
// doing then. Every file the run placed must be accounted for: the undo puts the tree back as it
// was, says that the run was cut and ends with status 1; the next Synchronize removes the
// temporary files the killed one left.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "archive/zip_test_helpers.h"
#include "platform/Paths.h"
#include "settings/Records.h"
#include "settings/SettingsFiles.h"
#include "support/KortelProcess.h"
#include "support/Sandbox.h"

namespace kortel {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>; // relative path -> bytes ("/" for a folder)

constexpr int kFolders = 24;
constexpr int kFilesPerFolder = 60;

// Every file and folder below a host folder; our temporary files are left out.
Tree ReadTree(const std::string& host) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(host)) {
        const std::string relative = fs::relative(entry.path(), host).string();
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            continue;
        tree[relative] = entry.is_directory() ? "/" : test::ReadHost(entry.path().string());
    }
    return tree;
}

// Our temporary files below a host folder.
int TemporaryFiles(const std::string& host) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(host))
        count += entry.path().filename().string().find(".tmp-") != std::string::npos;
    return count;
}

// The files of ours below a host folder, temporary ones left out, without reading them.
std::size_t FilesIn(const std::string& host) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(host, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        count += it->is_regular_file(error) &&
                 it->path().filename().string().find(".tmp-") == std::string::npos;
    return count;
}

TEST(UndoOfACutRun, EveryFilePlacedBeforeTheKillGoesBackAndTheCutIsSaid) {
    if (fs::exists("/etc/kortel"))
        GTEST_SKIP() << "/etc/kortel exists on this computer";
    test::Sandbox sandbox;
    test::KortelComputer computer(sandbox, "one", KORTEL_BINARY);
    const std::string c = computer.Machine().DriveHost('C');
    const std::string project = c + "/home/user/Documents/Проект";
    const std::string undoRoot = c + "/home/user/.local/share/kortel/undo";
    computer.Use();
    ProgramSettings settings;
    settings.dirsave = "D:\\Обмен\\";
    WriteProgramSettings(ProgramFolder(), settings);
    WriteStartFlags(ProgramFolder(), {false, false});
    platform::CreateMissingFolders(settings.dirsave);
    Configuration work;
    work.dirmydoc = "\\Проект";
    WriteConfigurationFile(settings.dirsave, "Работа", work);

    const auto file = [&](int folder, int n) {
        return project + "/папка " + std::to_string(folder) + "/файл " + std::to_string(n) + ".txt";
    };
    for (int folder = 0; folder < kFolders; ++folder) {
        fs::create_directories(fs::path(file(folder, 0)).parent_path());
        for (int n = 0; n < kFilesPerFolder; ++n)
            test::WriteHost(file(folder, n), test::TextBytes(2000 + n, folder * 1000 + n));
    }
    const test::KortelRun save = computer.Run({"save", "--offline"});
    ASSERT_EQ(save.status, 0) << save.err;
    // This computer's tree before the run: half the folders changed here, half missing, so
    // that the run replaces files, makes files and makes folders.
    for (int folder = 0; folder < kFolders; folder += 2)
        for (int n = 0; n < kFilesPerFolder; ++n)
            test::WriteHost(file(folder, n), "здесь " + std::to_string(n));
    for (int folder = 1; folder < kFolders; folder += 2)
        fs::remove_all(fs::path(file(folder, 0)).parent_path());
    const Tree before = ReadTree(project);

    // Killed once it has made a tenth of the missing files, wherever it is then: placing a
    // batch, writing its journal lines, or making the next temporary files.
    const std::size_t killAt = FilesIn(project) + kFolders * kFilesPerFolder / 20;
    const test::KortelRun sync = computer.Run({"sync", "--offline"}, {}, std::nullopt,
                                              [&] { return FilesIn(project) >= killAt; });
    ASSERT_EQ(sync.status, -1) << "the run ended before it was killed:\n" << sync.err;
    ASSERT_NE(ReadTree(project), before); // it got part way

    const test::KortelRun undo = computer.Run({"undo"});
    EXPECT_EQ(undo.status, 1) << undo.err;
    EXPECT_NE(undo.err.find("Эта синхронизация была прервана, не дойдя до конца"),
              std::string::npos)
        << undo.err;
    EXPECT_EQ(ReadTree(project), before);
    EXPECT_TRUE(fs::is_empty(undoRoot)); // all went back: nothing of that run is left

    // The next run finishes, and the leftovers of the killed one go.
    const test::KortelRun again = computer.Run({"sync", "--offline"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(TemporaryFiles(project), 0);
    EXPECT_EQ(test::ReadHost(file(1, 7)), test::TextBytes(2007, 1007));
}

} // namespace
} // namespace kortel
