/*
 * Checks where the program may write and where it finds its help, depending on whether the folder
 * of its executable can be written. A writable folder serves for both. A read-only one sends the
 * writes to the account's .config folder and the help lookup to the share folder next to bin.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Paths.h"
#include "platform/ProgramFolders.h"
#include "support/ReadOnlyFolder.h"
#include "support/Sandbox.h"

namespace kortel::platform {
namespace {

using test::ReadOnlyFolder;
using test::Sandbox;

TEST(ProgramFolders, AWritableExecutableFolderKeepsEverything) {
    Sandbox sandbox;
    EXPECT_EQ(WritableProgramFolder(), "C:\\Program\\");
    // The help beside the program (a build folder) is read from there.
    sandbox.WriteFile("C:\\Program\\kortel.html", "<html></html>");
    EXPECT_EQ(ProgramDataFolder(), "C:\\Program\\");
    // Asking for the folder must leave no trace in the account when the program's own folder will
    // do.
    EXPECT_FALSE(std::filesystem::exists(sandbox.Host("C:\\home\\user\\.config\\kortel")));
}

TEST(ProgramFolders, AnInstalledProgramWritesIntoTheAccountsFolder) {
    Sandbox sandbox;
    sandbox.MakeFolder("C:\\usr\\bin");
    sandbox.WriteFile("C:\\usr\\share\\kortel\\kortel.html", "<html></html>");
    SetExecutablePathForTesting("C:\\usr\\bin\\kortel");
    const ReadOnlyFolder readOnly(sandbox.Host("C:\\usr\\bin"));
    if (!readOnly.Ready())
        GTEST_SKIP() << "this file system lets every folder be written";

    EXPECT_EQ(WritableProgramFolder(), "C:\\home\\user\\.config\\kortel\\");
    // The lookup itself makes this folder, as the test above shows that a fresh sandbox has none.
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.Host("C:\\home\\user\\.config\\kortel")));
    EXPECT_EQ(ProgramDataFolder(), "C:\\usr\\share\\kortel\\");
}

} // namespace
} // namespace kortel::platform
