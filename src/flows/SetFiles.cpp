/*
 * Turns configuration fields into items and logical paths, and lists, deletes and renames a set's
 * files in the workspace folder. The listing and deleting functions start from WorkspaceFiles and
 * choose by file name alone, without opening a file. Members are tested by the listed path,
 * partial and temporary files by the bare name that BaseName cuts from it. Logical paths use
 * backslashes; RenameInWorkspace converts the folder to a host path with forward slashes.
 */
#include "flows/SetFiles.h"

#include "archive/ArchiveSet.h"
#include "archive/FileSearch.h"
#include "archive/FolderOps.h"
#include "archive/SetIndex.h"
#include "flows/TransferNames.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "settings/mystr.h"

#include <cerrno>
#include <cstdio>

namespace kortel {

namespace {

// The result is a view into the argument, so the path must outlive it.
std::string_view BaseName(std::string_view path) {
    const auto slash = path.find_last_of('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The list is complete before a caller starts deleting, so deletions do not disturb a search in
// progress.
std::vector<std::string> WorkspaceFiles(const std::string& workspaceFolder) {
    std::vector<std::string> files;
    FindFiles("*.*", workspaceFolder, false, files);
    return files;
}

} // namespace

// ItemAt counts from 1, hence the loop bounds. "a;;b" gives "a" and "b".
std::vector<std::string> ListItems(std::string_view field) {
    std::vector<std::string> items;
    const int count = ItemCount(field, ';');
    for (int i = 1; i <= count; ++i) {
        std::string item = ItemAt(i, field, ';');
        if (!item.empty())
            items.push_back(std::move(item));
    }
    return items;
}

bool IsBlank(std::string_view field) {
    return TrimText(field).empty();
}

std::string MyDocumentsItemFolder(const std::string& myDocuments, const std::string& item) {
    if (item == "*.*")
        return myDocuments;
    // "\Work" below "C:\Docs" gives "C:\Docs\Work"; an item of backslashes alone gives "C:\Docs\".
    const size_t start = item.find_first_not_of('\\');
    return WithTrailingBackslash(myDocuments) +
           (start == std::string::npos ? std::string() : item.substr(start));
}

std::string LaunchFilePath(const std::string& exec, const std::string& myDocuments) {
    const std::string trimmed = TrimText(exec);
    const bool relative = !trimmed.empty() && trimmed.find(':') == std::string::npos &&
                          trimmed.front() != '\\' && trimmed.front() != '/';
    // Without a My Documents folder a relative name stays relative, trimmed of its outer blanks.
    if (!relative || myDocuments.empty())
        return trimmed;
    return WithTrailingBackslash(myDocuments) + trimmed;
}

bool HasDriveLetter(std::string_view item) {
    // The size is tested first, so the two characters can be read. Nothing after them is checked:
    // "C:" alone passes too.
    return item.size() >= 2 && item[1] == ':' &&
           ((item[0] >= 'A' && item[0] <= 'Z') || (item[0] >= 'a' && item[0] <= 'z'));
}

std::vector<std::string> LocalSetMembers(const std::string& workspaceFolder,
                                         const std::string& setPrefix) {
    std::vector<std::string> members;
    for (std::string& file : WorkspaceFiles(workspaceFolder))
        if (IsSetMember(file, setPrefix))
            members.push_back(std::move(file));
    return members;
}

bool IsSetPartial(std::string_view name, std::string_view setPrefix) {
    // CompleteName gives nothing for a name that is not partial, so a finished member is not taken
    // for a partial one. The name it does give is then tested like a finished file's.
    const auto complete = CompleteName(name);
    return complete && (IsSetMember(*complete, setPrefix) || IsSetIndexName(*complete, setPrefix));
}

void DeleteLocalSet(const std::string& workspaceFolder, const std::string& setPrefix) {
    for (const std::string& file : WorkspaceFiles(workspaceFolder))
        if (IsSetMember(file, setPrefix) || IsSetPartial(BaseName(file), setPrefix))
            DeleteFileForced(file);
}

void DeleteLocalSetPartials(const std::string& workspaceFolder, const std::string& setPrefix) {
    for (const std::string& file : WorkspaceFiles(workspaceFolder))
        if (IsSetPartial(BaseName(file), setPrefix))
            DeleteFileForced(file);
}

void RemoveLeftovers(const std::string& workspaceFolder, const std::string& setPrefix) {
    // Stops before listing, so no deletion runs on a search made without a folder.
    if (workspaceFolder.empty())
        return;
    // Partial files must belong to this set, but leftover temporaries are removed whatever set
    // they came from, as their test does not see the prefix.
    for (const std::string& file : WorkspaceFiles(workspaceFolder))
        if (IsSetPartial(BaseName(file), setPrefix) ||
            platform::IsLeftoverTemporary(BaseName(file)))
            DeleteFileForced(file);
}

bool IsTransientFile(std::string_view path) {
    const std::string_view name = BaseName(path);
    // Looks at the name only, so a temporary file counts even while its process runs;
    // RemoveLeftovers uses the narrower test.
    return CompleteName(name).has_value() || platform::TemporaryFileMaker(name).has_value();
}

void RenameInWorkspace(const std::string& workspaceFolder, const std::string& from,
                       const std::string& to) {
    const auto folder = platform::HostPath(workspaceFolder);
    std::string base = folder.value_or("");
    if (base.empty() || base.back() != '/')
        base += '/';
    // `folder` is tested first: without a host folder `base` is just "/", and the rename must not
    // be tried there.
    if (!folder || std::rename((base + from).c_str(), (base + to).c_str()) != 0)
        throw Error(
            SystemErrorText("Не удаётся переименовать " + workspaceFolder + from + " в " + to,
                            errno ? errno : ENOENT));
}

} // namespace kortel
