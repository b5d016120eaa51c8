/*
 * Builds a throwaway folder tree and redirects process-wide state to it: six environment variables
 * and the settings of the platform layer. The constructor makes the folders, saves the variables,
 * overrides them and then sets up the platform layer; the file helpers reach the tree through the
 * drive map installed there. The destructor puts the saved variables back but gives the platform
 * layer fixed values, so of two sandboxes alive at once, the first to go would take the
 * redirection from the other. Tests sharing a process must therefore use one at a time.
 */
#include "support/Sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/Paths.h"
#include "platform/SecretBox.h"
#include "platform/SettingsStore.h"

namespace kortel::test {

namespace fs = std::filesystem;

namespace {

// Copies the value, since a later setenv may invalidate the pointer from getenv. `had` keeps a
// variable that was unset apart from one set to an empty text.
void Remember(const char* name, std::string& saved, bool& had) {
    const char* value = std::getenv(name);
    had = value != nullptr;
    if (had)
        saved = value;
}

void Restore(const char* name, const std::string& saved, bool had) {
    if (had)
        setenv(name, saved.c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

Sandbox::Sandbox() {
    // Must run before TMPDIR is overridden below, because temp_directory_path reads it. mkdtemp
    // replaces the six X in place, hence the writable buffer.
    std::string pattern = (fs::temp_directory_path() / "kortel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the sandbox folder");
    root_ = pattern;
    for (const char* drive : {"c", "d", "e"})
        fs::create_directories(root_ + "/" + drive);
    fs::create_directories(root_ + "/store/machine");
    fs::create_directories(root_ + "/store/user");
    fs::create_directories(root_ + "/c/Program");
    fs::create_directories(root_ + "/c/home/user/.config");
    fs::create_directories(root_ + "/c/home/user/.local/share");
    fs::create_directories(root_ + "/c/tmp");
    fs::create_directories(root_ + "/run");
    // The XDG rules want the runtime folder open to its owner alone.
    fs::permissions(root_ + "/run", fs::perms::owner_all);

    // All six are saved before the first setenv; saving later would record the sandbox's own paths
    // as the originals.
    Remember("HOME", savedHome_, hadHome_);
    Remember("XDG_CONFIG_HOME", savedXdgConfig_, hadXdgConfig_);
    Remember("XDG_DATA_HOME", savedXdgData_, hadXdgData_);
    Remember("XDG_CACHE_HOME", savedXdgCache_, hadXdgCache_);
    Remember("XDG_RUNTIME_DIR", savedXdgRuntime_, hadXdgRuntime_);
    Remember("TMPDIR", savedTmp_, hadTmp_);
    setenv("HOME", (root_ + "/c/home/user").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/c/home/user/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/c/home/user/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/c/home/user/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    setenv("TMPDIR", (root_ + "/c/tmp").c_str(), 1);

    platform::SetStoreRoots(root_ + "/store/machine", root_ + "/store/user");
    platform::SetDriveMap({{'C', root_ + "/c"}, {'D', root_ + "/d"}, {'E', root_ + "/e"}});
    platform::SetExecutablePathForTesting(ProgramFolder() + "kortel");
    platform::SetCurrentFolder("C:\\");
    // The machine-bound secrets use a machine id of the sandbox, never /etc/machine-id.
    platform::SetMachineIdForTesting("kortel-sandbox-machine");
}

Sandbox::~Sandbox() {
    Restore("HOME", savedHome_, hadHome_);
    Restore("XDG_CONFIG_HOME", savedXdgConfig_, hadXdgConfig_);
    Restore("XDG_DATA_HOME", savedXdgData_, hadXdgData_);
    Restore("XDG_CACHE_HOME", savedXdgCache_, hadXdgCache_);
    Restore("XDG_RUNTIME_DIR", savedXdgRuntime_, hadXdgRuntime_);
    Restore("TMPDIR", savedTmp_, hadTmp_);
    platform::SetStoreRoots("", "");
    platform::SetDriveMap({{'C', "/"}});
    platform::SetExecutablePathForTesting("");
    platform::SetMachineIdForTesting(std::nullopt);
    // Files a test made read-only or immutable must not keep the folder alive.
    std::error_code error;
    // The error_code forms keep these calls from throwing out of the destructor. A folder gets its
    // owner rights back before the iterator steps into it.
    for (auto it = fs::recursive_directory_iterator(root_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // permissions follows links, so a link pointing out of the sandbox would have its target
        // changed.
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(root_, error);
}

std::string Sandbox::DriveHost(char letter) const {
    // Setting bit 0x20 lowers an ASCII letter: 'C' (0x43) becomes 'c' (0x63), the folder name the
    // constructor used.
    return root_ + "/" + static_cast<char>(letter | 0x20);
}

std::string Sandbox::Host(const std::string& logical) const {
    const auto host = platform::HostPath(logical);
    if (!host)
        throw std::runtime_error("no host path for " + logical);
    return *host;
}

std::string Sandbox::WriteFile(const std::string& logical, const std::string& bytes) const {
    const std::string host = Host(logical);
    fs::create_directories(fs::path(host).parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open ends here too, as the stream is then already in a failed state.
    if (!out)
        throw std::runtime_error("cannot write " + host);
    return host;
}

std::string Sandbox::ReadFile(const std::string& logical) const {
    std::ifstream in(Host(logical), std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened adds nothing, so missing and empty files give the same result.
    bytes << in.rdbuf();
    return bytes.str();
}

void Sandbox::MakeFolder(const std::string& logical) const {
    fs::create_directories(Host(logical));
}

} // namespace kortel::test
