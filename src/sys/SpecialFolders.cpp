#include "sys/SpecialFolders.h"

#include <cstdlib>
#include <optional>

#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/XdgDirs.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

constexpr const char* kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kMachineShellFolders =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

// A user's "Shell Folders" value; where the store holds none, the XDG user directory in
// its logical form.
std::string UserShellFolder(const char* valueName, const char* xdgName) {
    auto value = platform::ReadStoreLine(platform::StoreRoot::User, kUserShellFolders, valueName);
    if (!value) {
        if (const auto host = platform::XdgUserDir(xdgName))
            value = platform::LogicalPath(*host);
    }
    return value ? WithTrailingBackslash(*value) : std::string();
}

} // namespace

std::string GetMyDocumentsFolder() {
    return UserShellFolder("Personal", "DOCUMENTS");
}

std::string GetDesktopFolder() {
    return UserShellFolder("Desktop", "DESKTOP");
}

std::string GetCommonDesktopFolder() {
    // The desktops have no all-users folder of their own; only the store can name one.
    std::string folder = platform::ReadStoreLine(platform::StoreRoot::Machine, kMachineShellFolders,
                                                 "Common Desktop")
                             .value_or(std::string());
    if (folder.empty())
        folder = GetDesktopFolder();
    return WithTrailingBackslash(folder);
}

std::string GetTempFolder() {
    // Room for 256 bytes, as the system call that gives it was asked.
    constexpr size_t kRoom = 256;
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string host = (tmpdir && tmpdir[0] == '/') ? tmpdir : "/tmp";
    auto logical = platform::LogicalPath(host);
    if (!logical)
        return {};
    if (logical->back() != '\\')
        *logical += '\\';
    return logical->size() < kRoom ? *logical : std::string();
}

std::string GetWorkTempFolder() {
    std::string folder = GetTempFolder();
    if (folder.empty())
        folder = "C:\\TMP";
    if (!platform::FolderExists(folder))
        platform::CreateMissingFolders(
            folder); // a folder that cannot be made fails later, where it is used
    return WithTrailingBackslash(folder);
}

} // namespace kortel
