/*
 * Checks how files are handed to the desktop's opener and how shortcuts are written as .desktop
 * files. The launch tests first capture requests through a recorder, which starts no process, then
 * remove it and run small shell scripts as the opener to see real arguments, exit codes and
 * leftover children. The shortcut tests write into sandbox desktops and compare the text of the
 * file. Folder and store settings decide which desktop is used, so they must be in place before a
 * shortcut is created.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/Sandbox.h"
#include "sys/Shell.h"

namespace kortel {
namespace {

using platform::LaunchRequest;
using test::Sandbox;

class LaunchFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Takes the place of starting a process: the request is kept for inspection, and returning
        // true makes LaunchFile report success.
        platform::SetLaunchRecorderForTesting([this](const LaunchRequest& request) {
            requests.push_back(request);
            return true;
        });
    }
    // The recorder captures this, so it has to be gone before the fixture is destroyed.
    void TearDown() override {
        platform::SetLaunchRecorderForTesting({});
        platform::SetDesktopOpenerForTesting("");
    }
    Sandbox sandbox;
    std::vector<LaunchRequest> requests;
};

TEST_F(LaunchFileTest, AsksTheOpenerWithOneArgumentInTheFilesFolder) {
    sandbox.WriteFile("C:\\Program\\kortel.chm", "help");
    sandbox.WriteFile("D:\\Work\\a; rm -rf ~ $(touch x) `id`.txt", "x");
    sandbox.MakeFolder("E:\\Elsewhere");
    EXPECT_TRUE(LaunchFile("C:\\Program\\kortel.chm", "", ""));
    // The folder is typed in lower case but exists as Work. The request must carry the spelling on
    // disk, because host paths are case-sensitive.
    EXPECT_TRUE(LaunchFile("d:\\work\\a; rm -rf ~ $(touch x) `id`.txt", "", ""));
    EXPECT_TRUE(LaunchFile("C:\\Program\\kortel.chm", "", "E:\\Elsewhere"));
    EXPECT_TRUE(LaunchFile("http://example.invalid/kortel/", "", ""));
    // An assertion that stops the test here, since the checks below index into requests.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].arguments,
              (std::vector<std::string>{"xdg-open", sandbox.Host("C:\\Program\\kortel.chm")}));
    EXPECT_EQ(requests[0].workingFolder, sandbox.Host("C:\\Program\\"));
    // Spaces, semicolons and substitutions stay inside one argument, exactly as in the file name.
    EXPECT_EQ(requests[1].arguments[1],
              sandbox.DriveHost('D') + "/Work/a; rm -rf ~ $(touch x) `id`.txt");
    EXPECT_EQ(requests[1].workingFolder, sandbox.DriveHost('D') + "/Work");
    EXPECT_EQ(requests[2].workingFolder, sandbox.Host("E:\\Elsewhere"));
    // A web address is passed on unchanged and, having no folder of its own, gets an empty working
    // folder.
    EXPECT_EQ(requests[3].arguments,
              (std::vector<std::string>{"xdg-open", "http://example.invalid/kortel/"}));
    EXPECT_EQ(requests[3].workingFolder, "");

    // A network path names nothing here.
    EXPECT_FALSE(LaunchFile("\\\\server\\share\\a.txt", "", ""));
    EXPECT_EQ(requests.size(), 4u);
}

TEST_F(LaunchFileTest, StartsTheOpenerWithoutAShellAndLeavesNoChild) {
    platform::SetLaunchRecorderForTesting({});
    // A stand-in opener that writes down where it ran and what it was given.
    const std::string out = sandbox.Root() + "/opened.txt";
    // printf repeats its format for each argument, giving three lines: working folder, argument
    // count, first argument. They go to a .part file that mv then renames, so the polling below
    // cannot find opened.txt half written.
    const std::string opener = sandbox.WriteFile(
        "C:\\bin\\opener", "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$#\" \"$1\" > '" + out +
                               ".part'\nmv '" + out + ".part' '" + out + "'\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    platform::SetDesktopOpenerForTesting(opener);
    const std::string name = "D:\\Work\\$(touch pwned); echo hi.txt";
    sandbox.WriteFile(name, "x");

    ASSERT_TRUE(LaunchFile(name, "", ""));
    struct stat info {};
    // LaunchFile may return while the opener is still running, so this polls for its output, 400
    // times 25 ms or about 10 seconds at most.
    for (int i = 0; i < 400 && stat(out.c_str(), &info) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    FILE* file = fopen(out.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[4096] = {};
    const size_t n = fread(buffer, 1, sizeof buffer - 1, file);
    fclose(file);
    EXPECT_EQ(std::string(buffer, n),
              sandbox.DriveHost('D') + "/Work\n1\n" + sandbox.Host(name) + "\n");
    // Had a shell expanded the name, touch would have left pwned in the opener's working folder or
    // in the test's own.
    EXPECT_NE(stat((sandbox.DriveHost('D') + "/Work/pwned").c_str(), &info), 0);
    EXPECT_NE(stat("pwned", &info), 0);
    // Nothing started here is left to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means there is no child at all. A running child would have made waitpid return 0, and
    // an unreaped one its process id.
    EXPECT_EQ(errno, ECHILD);

    // A program that cannot be started must be reported to the caller as a failure.
    platform::SetDesktopOpenerForTesting(sandbox.Root() + "/no-such-opener");
    EXPECT_FALSE(LaunchFile(name, "", ""));

    // An opener that gives up at once (xdg-open with nothing to open the file with ends
    // with 3) has not opened it; one that is still at work after the wait has.
    for (const auto& [script, opened] :
         {std::pair{"#!/bin/sh\nexit 3\n", false}, std::pair{"#!/bin/sh\nexit 0\n", true},
          std::pair{"#!/bin/sh\nsleep 3\nexit 3\n", true}}) {
        const std::string stand = sandbox.WriteFile("C:\\bin\\stand-in", script);
        ASSERT_EQ(chmod(stand.c_str(), 0755), 0);
        platform::SetDesktopOpenerForTesting(stand);
        // The third script would end with 3 as well, but only after 3 seconds, so LaunchFile's
        // wait has to be shorter than that for it to count as opened.
        EXPECT_EQ(LaunchFile(name, "", ""), opened) << script;
    }
    // Holds even if the sleeping script is still running, as it must not be a child of this
    // process.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// Entries come in readdir order, unsorted, and dot names are skipped. A folder that cannot be
// opened gives an empty list, the same as an empty folder.
std::vector<std::string> Names(const std::string& host) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(host.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST(Shortcut, LandsOnceOnTheUsersDesktop) {
    Sandbox sandbox;
    sandbox.MakeFolder("C:\\home\\user\\Desktop");
    EXPECT_EQ(ShortcutFileName("Тарвик.LNK"), "Тарвик.desktop");
    const std::string icon = sandbox.WriteFile("C:\\Program\\kortel.png", "png");
    CreateDesktopShortcut("Тарвик.LNK", "", "C:\\Program\\kortel", "C:\\Program\\kortel.png");
    // The repeated call must replace the first file rather than add a second one under another
    // name.
    CreateDesktopShortcut("Тарвик.LNK", "", "C:\\Program\\kortel", "C:\\Program\\kortel.png");
    const std::string desktop = sandbox.Host("C:\\home\\user\\Desktop");
    EXPECT_EQ(Names(desktop), std::vector<std::string>{"Тарвик.desktop"});
    EXPECT_EQ(sandbox.ReadFile("C:\\home\\user\\Desktop\\Тарвик.desktop"),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Тарвик\nExec=\"" +
                  sandbox.Host("C:\\Program\\kortel") + "\"\nPath=" +
                  sandbox.Host("C:\\Program\\") + "\nIcon=" + icon + "\nTerminal=false\n");
    struct stat info {};
    ASSERT_EQ(stat((desktop + "/Тарвик.desktop").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(Shortcut, PrefersTheAllUsersDesktop) {
    Sandbox sandbox;
    sandbox.MakeFolder("C:\\home\\user\\Desktop");
    sandbox.MakeFolder("D:\\Public\\Desktop");
    ASSERT_TRUE(platform::WriteStoreValue(
        platform::StoreRoot::Machine,
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", "Common Desktop",
        "D:\\Public\\Desktop"));
    CreateDesktopShortcut("Тарвик.LNK", "", "C:\\Program\\kortel", "C:\\Program\\missing.png");
    CreateDesktopShortcut("Тарвик.LNK", "", "C:\\Program\\kortel");
    EXPECT_EQ(Names(sandbox.Host("D:\\Public\\Desktop")),
              std::vector<std::string>{"Тарвик.desktop"});
    // An icon that is not there is left out rather than named.
    EXPECT_EQ(sandbox.ReadFile("D:\\Public\\Desktop\\Тарвик.desktop").find("Icon="),
              std::string::npos);
    EXPECT_TRUE(Names(sandbox.Host("C:\\home\\user\\Desktop")).empty());

    // Nothing is made where no desktop is known, least of all in the current folder.
    setenv("HOME", "/nonexistent-home", 1);
    // With the common value empty the lookup falls back to the user's desktop, and that has no
    // drive-letter form now that HOME lies outside the drives.
    ASSERT_TRUE(platform::WriteStoreValue(
        platform::StoreRoot::Machine,
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", "Common Desktop",
        ""));
    // A shortcut written to a bare file name would land in the current folder, so that is made one
    // whose contents can be checked.
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Program"));
    CreateDesktopShortcut("Тарвик.LNK", "", "C:\\Program\\kortel");
    EXPECT_TRUE(Names(sandbox.Host("C:\\Program")).empty());
}

TEST(Shortcut, QuotesTheCommand) {
    Sandbox sandbox;
    sandbox.MakeFolder("E:\\Links");
    // The Exec line needs two layers of escaping. Inside quotes a double quote, backtick or dollar
    // sign takes a backslash, and the string value doubles that backslash, so $HOME becomes
    // \\$HOME in the file. A percent sign is doubled so that %f is not read as a field code. Each
    // argument is quoted separately.
    CreateShellLink("E:\\Links\\My app.lnk", "--open %f $HOME",
                    "C:\\Program Files\\my \"app\" 100%\\run`x`");
    const std::string text = sandbox.ReadFile("E:\\Links\\My app.desktop");
    const std::string folder = sandbox.Host("C:\\Program Files\\my \"app\" 100%\\");
    EXPECT_NE(text.find("\nName=My app\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"" + sandbox.DriveHost('C') +
                        "/Program Files/my \\\\\"app\\\\\" 100%%/run\\\\`x\\\\`\" \"--open\" "
                        "\"%%f\" \"\\\\$HOME\"\n"),
              std::string::npos)
        << text;
    // Path is not a command line, so its quotes and percent sign stay as they are.
    EXPECT_NE(text.find("\nPath=" + folder + "\n"), std::string::npos) << text;
}

} // namespace
} // namespace kortel
