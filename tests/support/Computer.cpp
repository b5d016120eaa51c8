/*
 * Lays out the folders of a simulated computer inside the sandbox and makes it the one the program
 * sees. The constructor creates the drives, home and store folders, and Use() then points the
 * environment variables and platform settings at them. That state belongs to the whole process, so
 * the last Use() wins.
 */
#include "support/Computer.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "settings/SettingsFiles.h"

namespace kortel::test {

namespace fs = std::filesystem;

Computer::Computer(const Sandbox& sandbox, const std::string& name,
                   std::map<char, std::string> drives, const std::string& myDocuments)
    : root_(sandbox.Root() + "/computers/" + name) {
    if (drives.empty())
        drives = {{'C', "c"}, {'D', "d"}, {'E', "e"}};
    for (const auto& [letter, folder] : drives) {
        drives_[letter] = root_ + "/" + folder;
        fs::create_directories(drives_[letter]);
    }
    // at() throws std::out_of_range if the caller's drives have no C.
    const std::string c = drives_.at('C');
    for (const char* folder : {"/Program", "/home/user/.config", "/home/user/.local/share",
                               "/home/user/Documents", "/tmp"})
        fs::create_directories(c + folder);
    fs::create_directories(root_ + "/store/machine");
    fs::create_directories(root_ + "/store/user");
    myDocuments_ = myDocuments.empty() ? "C:\\home\\user\\Documents\\" : myDocuments;
    if (!myDocuments.empty()) {
        // The store roots must be set before the value is written, or it would land in the store
        // of another computer. Passing myDocuments also leaves this computer in use.
        platform::SetStoreRoots(root_ + "/store/machine", root_ + "/store/user");
        platform::WriteStoreValue(platform::StoreRoot::User,
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell "
                                  "Folders",
                                  "Personal", myDocuments);
        // The folder itself, on this computer's own drive map.
        Use();
        platform::CreateMissingFolders(myDocuments);
    }
}

void Computer::Use() const {
    const std::string c = drives_.at('C');
    setenv("HOME", (c + "/home/user").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (c + "/home/user/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (c + "/home/user/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (c + "/home/user/.cache").c_str(), 1);
    setenv("TMPDIR", (c + "/tmp").c_str(), 1);
    platform::SetStoreRoots(root_ + "/store/machine", root_ + "/store/user");
    std::vector<platform::DriveMapping> map;
    for (const auto& [letter, host] : drives_)
        map.push_back({letter, host});
    platform::SetDriveMap(std::move(map));
    platform::SetExecutablePathForTesting("C:\\Program\\kortel");
    platform::SetCurrentFolder("C:\\");
    InitProgramFolder();
}

std::string Computer::DriveHost(char letter) const {
    return drives_.at(letter);
}

} // namespace kortel::test
