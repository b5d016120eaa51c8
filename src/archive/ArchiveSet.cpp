/*
 * Builds the file names of an archive set, recognises them again, and derives the drive keys that
 * tell archives of one kind apart. IsSetMember keeps its own lower-case list of the names that
 * ArchiveMemberName and ManifestMemberName produce, so a name changed in one place must be changed
 * in the other. Keys from DriveKeys fit into the member names and are stored and read back through
 * the manifest functions.
 */
#include "archive/ArchiveSet.h"

#include "platform/Utf8.h"
#include "settings/LineFile.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

// The name after the last separator.
std::string_view BaseName(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The number of characters (code points) of a text.
size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    // NextCodePoint moves pos forward itself; the loop header only counts.
    for (size_t pos = 0; pos < text.size(); ++count)
        platform::NextCodePoint(text, pos);
    return count;
}

} // namespace

std::string SetPrefix(const std::string& configurationName, const std::string& userName) {
    return configurationName + "_" + userName + "_";
}

std::string LocalSetPrefix(const std::string& workspaceFolder, const std::string& setPrefix) {
    return WithTrailingBackslash(workspaceFolder) + setPrefix;
}

bool IsSetMember(std::string_view fileName, std::string_view setPrefix) {
    // Both sides are folded before their lengths are compared, and the literals below have to stay
    // in lower case to match.
    const std::string name = platform::FoldCase(BaseName(fileName));
    const std::string prefix = platform::FoldCase(setPrefix);
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    for (std::string_view fixed :
         {"dirmydoc.zip", "filesmydoc.zip", "dirall.ini", "filesall.ini", "files.ini"})
        if (rest == fixed)
            return true;
    for (std::string_view keyed : {"dirall_", "filesall_", "files_"}) {
        // The length test asks for at least one byte of key and keeps the subtraction below from
        // wrapping. The key is counted in characters, not bytes: in "files_д.zip" it takes two
        // bytes but counts as one, while "files_ab.zip" is turned down.
        if (rest.size() > keyed.size() + 4 && rest.substr(0, keyed.size()) == keyed &&
            rest.substr(rest.size() - 4) == ".zip" &&
            CharacterCount(rest.substr(keyed.size(), rest.size() - keyed.size() - 4)) == 1)
            return true;
    }
    return false;
}

std::string ArchiveMemberName(ArchiveSet kind, const std::string& key) {
    switch (kind) {
    case ArchiveSet::DirMyDoc:
        return "DirMyDoc.zip";
    case ArchiveSet::DirAll:
        return "DirAll_" + key + ".zip";
    case ArchiveSet::FilesMyDoc:
        return "FilesMyDoc.zip";
    case ArchiveSet::FilesAll:
        return "FilesAll_" + key + ".zip";
    case ArchiveSet::Files:
        return "Files_" + key + ".zip";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Just the kinds whose archive names carry a key have a manifest.
std::optional<std::string> ManifestMemberName(ArchiveSet kind) {
    switch (kind) {
    case ArchiveSet::DirAll:
        return "DirAll.ini";
    case ArchiveSet::FilesAll:
        return "FilesAll.ini";
    case ArchiveSet::Files:
        return "Files.ini";
    default:
        return std::nullopt;
    }
}

std::string DriveKeyOf(std::string_view item) {
    if (item.empty())
        return {};
    size_t pos = 0;
    // Cuts after a whole code point, so a key outside ASCII is not split in the middle of its
    // bytes.
    platform::NextCodePoint(item, pos);
    return std::string(item.substr(0, pos));
}

bool SameDriveKey(std::string_view a, std::string_view b) {
    // An empty key equals only another empty one; past this point both have a character to decode.
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    size_t pa = 0, pb = 0;
    return UpCaseChar(platform::NextCodePoint(a, pa)) == UpCaseChar(platform::NextCodePoint(b, pb));
}

std::vector<std::string> DriveKeys(std::string_view itemList) {
    std::vector<std::string> keys;
    // Items are numbered from 1.
    const int count = ItemCount(itemList, ';');
    for (int i = 1; i <= count; ++i) {
        const std::string item = ItemAt(i, itemList, ';');
        if (item.empty())
            continue;
        const std::string key = DriveKeyOf(item);
        bool known = false;
        // Compares against the keys kept so far, ignoring case: for "C:\A;;c:\B;D:\C" the empty
        // item is skipped, c matches C, and the result is C and D.
        for (const auto& existing : keys)
            known = known || SameDriveKey(existing, key);
        if (!known)
            keys.push_back(key);
    }
    return keys;
}

void WriteManifest(const std::string& path, const std::vector<std::string>& keys) {
    WriteLineFile(path, keys);
}

std::vector<std::string> ReadManifest(const std::string& path) {
    std::vector<std::string> keys;
    // An empty key would lead to a name such as "DirAll_.zip", which IsSetMember does not accept.
    for (auto& line : ReadLineFile(path))
        if (!line.empty())
            keys.push_back(std::move(line));
    return keys;
}

} // namespace kortel
