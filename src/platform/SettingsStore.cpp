#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileOps.h"
#include "platform/HostFolders.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

// Layout: a key path "Software\A\B" is the folder <root>/Software/A/B, and each value of
// the key is a file in it, named after the value, holding the value's text. Names that the
// file system cannot hold as they are ("/", "%", "." and "..", the empty default value
// name) are written with "%" escapes.
namespace kortel::platform {

namespace {

std::mutex gMutex;
std::string gMachineRoot; // overrides; empty: the default
std::string gUserRoot;

std::string DefaultUserRoot() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/kortel";
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/')
        home = env;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    else
        home = "/tmp";
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/.config/kortel";
}

std::string UserRoot() {
    std::lock_guard lock(gMutex);
    return gUserRoot.empty() ? DefaultUserRoot() : gUserRoot;
}

// The machine-wide folder that every account reads: /etc/kortel.
std::string SystemMachineRoot() {
    std::lock_guard lock(gMutex);
    return gMachineRoot.empty() ? "/etc/kortel" : gMachineRoot;
}

// The account's own machine folder, for what it cannot write into the machine-wide one.
std::string AccountMachineRoot() {
    return UserRoot() + "/machine";
}

// A folder that can be written, or made in a parent that can be.
bool CanWrite(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK) == 0;
    const size_t slash = folder.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
    return slash != std::string::npos && ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(parent.c_str(), W_OK) == 0;
}

// The folders a root is read from, in order: the machine root reads the account's own
// machine folder first, so that a value the account had to keep there wins.
std::vector<std::string> ReadFolders(StoreRoot root) {
    if (root == StoreRoot::User)
        return {UserRoot()};
    return {AccountMachineRoot(), SystemMachineRoot()};
}

// The file-system form of one key or value name.
std::string EscapeName(std::string_view name) {
    if (name.empty())
        return "@";
    std::string out;
    for (char c : name) {
        if (c == '/' || c == '%' || c == '@' || c == '\0') {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            out += '%';
            out += kDigits[static_cast<unsigned char>(c) >> 4];
            out += kDigits[static_cast<unsigned char>(c) & 0x0F];
        } else {
            out += c;
        }
    }
    if (out == ".")
        return "%2E";
    if (out == "..")
        return "%2E%2E";
    return out;
}

// The host folder of a key; with `create`, missing parts are made as spelled.
std::optional<std::string> KeyFolder(std::string folder, std::string_view keyPath, bool create) {
    std::vector<std::string> names;
    for (const std::string_view part : SplitPath(keyPath))
        names.push_back(EscapeName(part));
    if (create) {
        CreateHostFolders(folder); // a root that cannot be made fails at the first write
        const std::vector<std::string_view> levels(names.begin(), names.end());
        int error = 0;
        return CreateFolderLevels(folder, levels, error, SpellingOnDisk, 0755);
    }
    for (const std::string& name : names) {
        const std::optional<std::string> entry = FindEntryWithoutCase(folder, name);
        if (!entry)
            return std::nullopt;
        folder = JoinHostPath(folder, *entry);
    }
    return folder;
}

} // namespace

void SetStoreRoots(std::string machineRootHost, std::string userRootHost) {
    std::lock_guard lock(gMutex);
    gMachineRoot = std::move(machineRootHost);
    gUserRoot = std::move(userRootHost);
}

std::string StoreRootFolder(StoreRoot root) {
    if (root == StoreRoot::User)
        return UserRoot();
    std::string system = SystemMachineRoot();
    return CanWrite(system) ? system : AccountMachineRoot();
}

std::optional<std::string> ReadStoreValue(StoreRoot root, std::string_view keyPath,
                                          std::string_view valueName) {
    for (const std::string& rootFolder : ReadFolders(root)) {
        const std::optional<std::string> folder = KeyFolder(rootFolder, keyPath, false);
        if (!folder)
            continue;
        const std::optional<std::string> file =
            FindEntryWithoutCase(*folder, EscapeName(valueName));
        if (!file)
            continue;
        const std::string path = *folder + "/" + *file;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return std::nullopt;
}

std::optional<std::string> ReadStoreLine(StoreRoot root, std::string_view keyPath,
                                         std::string_view valueName) {
    std::optional<std::string> value = ReadStoreValue(root, keyPath, valueName);
    while (value && !value->empty() && (value->back() == '\n' || value->back() == '\r'))
        value->pop_back();
    return value;
}

bool WriteStoreValue(StoreRoot root, std::string_view keyPath, std::string_view valueName,
                     std::string_view value) {
    const std::optional<std::string> folder = KeyFolder(StoreRootFolder(root), keyPath, true);
    if (!folder)
        return false;
    const std::string name =
        FindEntryWithoutCase(*folder, EscapeName(valueName)).value_or(EscapeName(valueName));
    return ReplaceFileContents(*folder + "/" + name, value, 0644, false) == 0;
}

bool DeleteStoreValue(StoreRoot root, std::string_view keyPath, std::string_view valueName) {
    const std::optional<std::string> folder = KeyFolder(StoreRootFolder(root), keyPath, false);
    if (!folder)
        return true;
    const auto name = FindEntryWithoutCase(*folder, EscapeName(valueName));
    return !name || RemoveFile(*folder + "/" + *name) == 0;
}

} // namespace kortel::platform
