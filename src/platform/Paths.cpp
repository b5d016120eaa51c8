/*
 * Translates logical paths such as "C:\Docs\a.txt" to host paths and back through a table of drive
 * letters and host roots. One PathState, guarded by its mutex, holds that table, the current
 * folder and the program's own path, each filled in on first use. An input is first made absolute
 * and folded, then its drive is swapped for the host root and its names are matched against the
 * disk. The mutex is not recursive: the helpers ending in Locked need it held, and the functions
 * that take it themselves must be called without it.
 */
#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/HostFolders.h"
#include "platform/SettingsStore.h"
#include "platform/Utf8.h"

namespace kortel::platform {

namespace {

// Key of the settings store under which further drives are kept: value name = letter,
// value = host folder.
constexpr std::string_view kDrivesKey = "Drives";

struct PathState {
    std::mutex mutex;
    bool driveMapSet = false;
    std::vector<DriveMapping> drives;
    std::string currentFolder;  // logical, one trailing backslash; empty until first use
    std::string executablePath; // logical; empty until first use
};

PathState& State() {
    static PathState state;
    return state;
}

char UpperLetter(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// LogicalPathLocked expects a "/" right after the root in a host path, so roots are kept without a
// trailing one: "/mnt/d//" becomes "/mnt/d". The host root "/" is the exception and stays as it
// is.
std::string NormaliseHostRoot(std::string root) {
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root.empty() ? "/" : root;
}

// Runs with the mutex held, so the store's code must not call back into a function here that
// locks. A value that is not an absolute host path is passed over as if the letter had none.
std::vector<DriveMapping> DefaultDrives() {
    std::vector<DriveMapping> drives;
    bool haveC = false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const auto value = ReadStoreLine(StoreRoot::User, kDrivesKey, std::string(1, letter));
        if (!value || value->empty() || (*value)[0] != '/')
            continue;
        drives.push_back({letter, NormaliseHostRoot(*value)});
        haveC = haveC || letter == 'C';
    }
    // Without a usable stored value for C, the whole host tree appears under C.
    if (!haveC)
        drives.insert(drives.begin(), {'C', "/"});
    return drives;
}

// Callers hold the mutex.
const std::vector<DriveMapping>& DrivesLocked(PathState& state) {
    if (!state.driveMapSet) {
        state.drives = DefaultDrives();
        state.driveMapSet = true;
    }
    return state.drives;
}

// The longest covering root wins: with C at "/" and D at "/mnt/d", "/mnt/d/x" becomes "D:\x" and
// not "C:\mnt\d\x". Nothing when no drive covers the path.
std::optional<std::string> LogicalPathLocked(PathState& state, std::string_view host) {
    const DriveMapping* best = nullptr;
    for (const auto& drive : DrivesLocked(state)) {
        const std::string& root = drive.hostRoot;
        // The character after the root must be "/" or the end, or else "/mnt/data" would count as
        // lying under "/mnt/d". The root "/" already ends in its separator and needs its own test.
        const bool covers = root == "/"
                                ? (!host.empty() && host[0] == '/')
                                : (host.substr(0, root.size()) == root &&
                                   (host.size() == root.size() || host[root.size()] == '/'));
        if (covers && (!best || root.size() > best->hostRoot.size()))
            best = &drive;
    }
    if (!best)
        return std::nullopt;
    std::string rest(host.substr(best->hostRoot == "/" ? 1 : best->hostRoot.size()));
    while (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    std::string logical{best->letter, ':', '\\'};
    for (char c : rest)
        logical += c == '/' ? '\\' : c;
    // Runs of "/" in a host path collapse like the host does.
    std::string collapsed;
    for (char c : logical)
        if (!(c == '\\' && !collapsed.empty() && collapsed.back() == '\\'))
            collapsed += c;
    return collapsed;
}

// Puts one letter's mapping into the map in use (nothing: takes it out), keeping the
// letters in order. Callers hold the mutex.
void SetDriveLocked(PathState& state, char letter, const std::optional<std::string>& hostRoot) {
    std::vector<DriveMapping>& drives = state.drives;
    // Loads the default map if none is in use yet; otherwise the first later read would load it
    // over the change made here.
    DrivesLocked(state);
    // Taking the letter out first makes the insertion below a replacement, so a letter set twice
    // has one entry.
    drives.erase(std::remove_if(drives.begin(), drives.end(),
                                [letter](const DriveMapping& d) { return d.letter == letter; }),
                 drives.end());
    if (!hostRoot)
        return;
    const auto after = std::find_if(drives.begin(), drives.end(),
                                    [letter](const DriveMapping& d) { return d.letter > letter; });
    drives.insert(after, {letter, NormaliseHostRoot(*hostRoot)});
}

std::string CurrentFolderLocked(PathState& state) {
    if (state.currentFolder.empty()) {
        char buffer[PATH_MAX];
        std::optional<std::string> logical;
        if (getcwd(buffer, sizeof buffer))
            logical = LogicalPathLocked(state, buffer);
        // When the process folder cannot be read or lies under no mapped root, the root of the
        // first drive in the table stands in.
        std::string folder =
            logical ? *logical : std::string{DrivesLocked(state).front().letter, ':'};
        if (folder.back() != '\\')
            folder += '\\';
        state.currentFolder = folder;
    }
    return state.currentFolder;
}

// Folds "." and ".." of the parts and joins them under the drive prefix "X:".
std::string FoldComponents(const std::string& drive, std::string_view rest, bool trailing) {
    // The parts are views into `rest`, which has to outlive the joining below. A ".." with nothing
    // left to take away is dropped, so "C:\..\a" gives "C:\a" and the result stays on its drive.
    std::vector<std::string_view> parts;
    for (const std::string_view part : SplitPath(rest)) {
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (part != ".") {
            parts.push_back(part);
        }
    }
    std::string out = drive + '\\';
    for (size_t i = 0; i < parts.size(); ++i) {
        out.append(parts[i]);
        if (i + 1 < parts.size() || trailing)
            out += '\\';
    }
    return out;
}

// With "C:\Docs\" current, "a/../b.txt" gives "C:\Docs\b.txt", "\x" gives "C:\x", and an empty
// input gives "C:\Docs\". Apart from network paths, the result starts with an upper-case letter
// from the input or the current folder, a colon and a backslash; HostPath relies on those three
// characters.
std::string AbsoluteLogicalLocked(PathState& state, std::string_view input) {
    std::string path(input);
    std::replace(path.begin(), path.end(), '/', '\\');
    // A network path is returned unfolded, with only its slashes turned.
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
        return path;
    const bool trailing = !path.empty() && path.back() == '\\';
    const std::string current = CurrentFolderLocked(state);
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
        const std::string drive{UpperLetter(path[0]), ':'};
        std::string_view rest = std::string_view(path).substr(2);
        if (!rest.empty() && rest[0] == '\\')
            return FoldComponents(drive, rest, trailing);
        // "D:name": relative to the current folder when it is on that drive, else its root.
        const bool folder = trailing || rest.empty();
        // With "C:\Docs\" current, "C:a" becomes "C:\Docs\a" and "D:a" becomes "D:\a". No folder
        // is remembered for each drive.
        if (current.compare(0, 2, drive) == 0)
            return FoldComponents(drive, current.substr(2) + std::string(rest), folder);
        return FoldComponents(drive, rest, folder);
    }
    const std::string drive = current.substr(0, 2);
    if (!path.empty() && path[0] == '\\')
        return FoldComponents(drive, path, trailing);
    // The current folder is stored with a trailing backslash, so plain concatenation joins the
    // two.
    return FoldComponents(drive, current.substr(2) + path, trailing || path.empty());
}

} // namespace

// An empty list drops the map in use, and the next access loads the stored drives again. The
// current folder is forgotten as well, since its letter may now mean another root; it is worked
// out afresh from the process folder.
void SetDriveMap(std::vector<DriveMapping> drives) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    for (auto& drive : drives) {
        drive.letter = UpperLetter(drive.letter);
        drive.hostRoot = NormaliseHostRoot(drive.hostRoot);
    }
    state.drives = std::move(drives);
    state.driveMapSet = !state.drives.empty();
    state.currentFolder.clear();
}

std::vector<DriveMapping> DriveMap() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return DrivesLocked(state);
}

bool StoreDriveMapping(char letter, const std::string& hostRoot) {
    letter = UpperLetter(letter);
    if (!IsLetter(letter) || letter == 'C' || hostRoot.empty() || hostRoot[0] != '/')
        return false;
    const std::string root = NormaliseHostRoot(hostRoot);
    // The store is written first, so a failed write leaves the map in use as it was.
    if (!WriteStoreValue(StoreRoot::User, kDrivesKey, std::string(1, letter), root))
        return false;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    SetDriveLocked(state, letter, root);
    return true;
}

bool RemoveDriveMapping(char letter) {
    letter = UpperLetter(letter);
    if (!IsLetter(letter) || letter == 'C')
        return false;
    if (!DeleteStoreValue(StoreRoot::User, kDrivesKey, std::string(1, letter)))
        return false;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    SetDriveLocked(state, letter, std::nullopt);
    return true;
}

std::string CurrentFolder() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return CurrentFolderLocked(state);
}

// Changes only the folder kept here; the working directory of the process stays the same. Going to
// the host path and back stores the spelling found on disk, and may change the letter: with D at
// "/mnt/d" and C at "/", "C:\mnt\d" is kept as "D:\".
bool SetCurrentFolder(std::string_view logicalPath) {
    if (logicalPath.empty() || IsNetworkPath(logicalPath))
        return false;
    // HostPath takes the mutex itself, so it has to run before the lock below.
    const auto host = HostPath(logicalPath);
    struct stat info {};
    if (!host || stat(host->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto logical = LogicalPathLocked(state, *host);
    if (!logical)
        return false;
    if (logical->back() != '\\')
        *logical += '\\';
    state.currentFolder = *logical;
    return true;
}

std::string AbsoluteLogical(std::string_view logicalPath) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return AbsoluteLogicalLocked(state, logicalPath);
}

bool IsNetworkPath(std::string_view logicalPath) {
    return logicalPath.size() >= 2 && (logicalPath[0] == '\\' || logicalPath[0] == '/') &&
           (logicalPath[1] == '\\' || logicalPath[1] == '/');
}

// A missing file is no failure: the result is nothing only for a network path or an unmapped
// letter. With D at "/mnt/d" and a folder "Docs" on disk, "d:\docs\New.txt" gives
// "/mnt/d/Docs/New.txt" whether or not the last name exists.
std::optional<std::string> HostPath(std::string_view logicalPath) {
    if (IsNetworkPath(logicalPath))
        return std::nullopt;
    std::string absolute;
    std::string host;
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        absolute = AbsoluteLogicalLocked(state, logicalPath);
        const char letter = absolute[0];
        const auto& drives = DrivesLocked(state);
        const auto drive = std::find_if(drives.begin(), drives.end(),
                                        [&](const DriveMapping& d) { return d.letter == letter; });
        if (drive == drives.end())
            return std::nullopt;
        // Copied while locked, so the walk below can read folders without holding up other threads
        // or depending on the table.
        host = drive->hostRoot;
    }
    // Walk the components; one missing in its exact spelling is looked up without regard
    // to case, and once a level does not exist the rest keep their spelling.
    bool exists = true;
    for (const std::string_view component : SplitPath(std::string_view(absolute).substr(3))) {
        if (exists) {
            if (auto found = FindEntryWithoutCase(host, component)) {
                host = JoinHostPath(host, *found);
                continue;
            }
            exists = false;
        }
        host = JoinHostPath(host, component);
    }
    return host;
}

std::optional<std::string> LogicalPath(std::string_view hostPath) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return LogicalPathLocked(state, hostPath);
}

// Gives existing levels their spelling on disk by going to the host path and back; levels that do
// not exist keep the caller's. On an unmapped drive, only the folding of AbsoluteLogical is
// applied.
std::string CanonicalLogical(std::string_view logicalPath) {
    if (IsNetworkPath(logicalPath))
        return std::string(logicalPath);
    const bool trailing =
        !logicalPath.empty() && (logicalPath.back() == '\\' || logicalPath.back() == '/');
    const auto host = HostPath(logicalPath);
    auto logical = host ? LogicalPath(*host) : std::nullopt;
    if (!logical)
        return AbsoluteLogical(logicalPath);
    // The host path has lost the trailing separator, so it is put back, except after a drive root,
    // which already ends in one.
    if (trailing && logical->back() != '\\')
        *logical += '\\';
    return *logical;
}

// stat follows links, so a link to a file counts and a dangling one does not. Whatever is not a
// folder counts as a file, a device or pipe included.
bool FileExists(std::string_view logicalPath) {
    const auto host = HostPath(logicalPath);
    struct stat info {};
    return host && stat(host->c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(std::string_view logicalPath) {
    const auto host = HostPath(logicalPath);
    struct stat info {};
    return host && stat(host->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Looks at the owner's write bit alone, not at whether this process could write; a path that
// cannot be examined counts as not read-only.
bool IsReadOnly(const std::string& hostPath) {
    struct stat info {};
    return stat(hostPath.c_str(), &info) == 0 && !(info.st_mode & S_IWUSR);
}

bool IsHiddenName(std::string_view name) {
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

bool ClearAttributes(const std::string& hostPath) {
    struct stat info {};
    if (lstat(hostPath.c_str(), &info) != 0)
        return false;
    // chmod would follow a link and change its target, so a link is left alone and reported as
    // done.
    if (S_ISLNK(info.st_mode) || (info.st_mode & S_IWUSR))
        return true;
    // Adds only the owner's write bit and keeps the others: 0444 becomes 0644.
    return chmod(hostPath.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

std::string ExecutablePath() {
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        if (!state.executablePath.empty())
            return state.executablePath;
    }
    // The lock is released by now because LogicalPath takes it. Two threads may both get this far
    // on first use.
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string host = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "/kortel";
    auto logical = LogicalPath(host);
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.executablePath = logical ? *logical : "C:\\kortel";
    return state.executablePath;
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    // Keeps the trailing backslash: "C:\opt\kortel" gives "C:\opt\". Without a backslash, npos + 1
    // wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of('\\') + 1);
}

void SetExecutablePathForTesting(std::string logicalPath) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // An empty path makes the next ExecutablePath work it out again.
    state.executablePath = std::move(logicalPath);
}

// The parts are views into `path`, so the caller must keep its text alive. Empty parts are left
// out: "\a\\b\" split at the backslash gives "a" and "b".
std::vector<std::string_view> SplitPath(std::string_view path, char separator) {
    std::vector<std::string_view> parts;
    for (size_t begin = 0; begin < path.size();) {
        size_t end = path.find(separator, begin);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > begin)
            parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

bool CreateMissingFolders(std::string_view logicalFolder) {
    // A network path ("\\server\share") names no folder here.
    if (logicalFolder.find_first_not_of('\\') == std::string_view::npos ||
        IsNetworkPath(logicalFolder))
        return false;
    const std::string absolute = AbsoluteLogical(logicalFolder);
    // The first three characters, "X:\", give the drive's host root, and the levels below it are
    // what may be created. A relative folder has been placed under the current one by then.
    const auto root = HostPath(absolute.substr(0, 3));
    if (!root)
        return false;
    int error = 0;
    return CreateFolderLevels(*root, SplitPath(std::string_view(absolute).substr(3)), error)
        .has_value();
}

} // namespace kortel::platform
