#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/Sandbox.h"
#include "sys/SpecialFolders.h"

namespace kortel {
namespace {

using platform::StoreRoot;
using test::Sandbox;

constexpr const char* kUserKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kMachineKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

TEST(SpecialFolders, XdgUserDirectoriesWhenTheStoreHoldsNothing) {
    Sandbox sandbox;
    // Without user-dirs.dirs: the usual folders under the home folder.
    EXPECT_EQ(GetMyDocumentsFolder(), "C:\\home\\user\\Documents\\");
    EXPECT_EQ(GetDesktopFolder(), "C:\\home\\user\\Desktop\\");
    EXPECT_EQ(GetCommonDesktopFolder(), "C:\\home\\user\\Desktop\\");

    sandbox.WriteFile("C:\\home\\user\\.config\\user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n"
                      "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n"
                      "XDG_DOCUMENTS_DIR=\"" +
                          sandbox.DriveHost('D') + "/Docs \\\"new\\\"\"\n");
    EXPECT_EQ(GetMyDocumentsFolder(), "D:\\Docs \"new\"\\");
    EXPECT_EQ(GetDesktopFolder(), "C:\\home\\user\\Рабочий стол\\");
    EXPECT_EQ(GetCommonDesktopFolder(), "C:\\home\\user\\Рабочий стол\\");

    // A home folder that no drive covers has no logical form.
    setenv("HOME", "/nonexistent-home", 1);
    setenv("XDG_CONFIG_HOME", "/nonexistent-home/.config", 1);
    EXPECT_EQ(GetMyDocumentsFolder(), "");
    EXPECT_EQ(GetCommonDesktopFolder(), "");
}

TEST(SpecialFolders, StoreValuesComeFirst) {
    Sandbox sandbox;
    ASSERT_TRUE(platform::WriteStoreValue(StoreRoot::User, kUserKey, "Personal", "D:\\Мои\\\\"));
    ASSERT_TRUE(platform::WriteStoreValue(StoreRoot::User, kUserKey, "Desktop", "E:\\Desk"));
    EXPECT_EQ(GetMyDocumentsFolder(), "D:\\Мои\\");
    EXPECT_EQ(GetDesktopFolder(), "E:\\Desk\\");
    EXPECT_EQ(GetCommonDesktopFolder(), "E:\\Desk\\");
    ASSERT_TRUE(
        platform::WriteStoreValue(StoreRoot::Machine, kMachineKey, "Common Desktop", "D:\\All"));
    EXPECT_EQ(GetCommonDesktopFolder(), "D:\\All\\");
    // A value file written by hand ends in a line break, which is no part of the folder.
    ASSERT_TRUE(platform::WriteStoreValue(StoreRoot::User, kUserKey, "Personal", "D:\\Docs\r\n"));
    EXPECT_EQ(GetMyDocumentsFolder(), "D:\\Docs\\");
    // An empty value is the empty text, never "\".
    ASSERT_TRUE(platform::WriteStoreValue(StoreRoot::User, kUserKey, "Personal", ""));
    ASSERT_TRUE(platform::WriteStoreValue(StoreRoot::Machine, kMachineKey, "Common Desktop", ""));
    EXPECT_EQ(GetMyDocumentsFolder(), "");
    EXPECT_EQ(GetCommonDesktopFolder(), "E:\\Desk\\");
}

TEST(SpecialFolders, TemporaryFolders) {
    Sandbox sandbox;
    // The sandbox's TMPDIR is C:\tmp.
    EXPECT_EQ(GetTempFolder(), "C:\\tmp\\");
    EXPECT_EQ(GetWorkTempFolder(), "C:\\tmp\\");

    setenv("TMPDIR", (sandbox.DriveHost('D') + "/" + std::string(300, 'x')).c_str(), 1);
    EXPECT_EQ(GetTempFolder(), ""); // longer than the 256 bytes asked for

    // A temporary folder with no logical form: the work folder is C:\TMP, made on demand.
    setenv("TMPDIR", (sandbox.Root() + "/store").c_str(), 1);
    EXPECT_EQ(GetTempFolder(), "");
    ASSERT_EQ(rmdir((sandbox.DriveHost('C') + "/tmp").c_str()), 0);
    EXPECT_FALSE(platform::FolderExists("C:\\TMP"));
    EXPECT_EQ(GetWorkTempFolder(), "C:\\TMP\\");
    EXPECT_TRUE(platform::FolderExists("C:\\TMP"));

    // A missing temporary folder is created.
    setenv("TMPDIR", (sandbox.DriveHost('E') + "/Temp/Work").c_str(), 1);
    EXPECT_EQ(GetWorkTempFolder(), "E:\\Temp\\Work\\");
    EXPECT_TRUE(platform::FolderExists("E:\\Temp\\Work"));
}

} // namespace
} // namespace kortel
