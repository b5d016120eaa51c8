#pragma once

#include <string>
#include <string_view>
#include <vector>

// The archive set's files in the workspace folder, and the items of a configuration's
// fields, as Save and Synchronize take them.
namespace kortel {

// Told when a configuration names folders in My Documents and this computer has none.
inline constexpr char kNoMyDocumentsMessage[] = "Не найдена папка «Мои документы»";

// The items of a ";" list that are not empty, in order, each as written.
std::vector<std::string> ListItems(std::string_view field);

// True when a field is blank: empty or made of blanks only (TrimText).
bool IsBlank(std::string_view field);

// The folder of a `dirmydoc` or `filemydoc` item: My Documents itself for "*.*", else the
// item below My Documents (the leading backslashes that the settings window stores with it
// dropped, so that the two join with one backslash).
std::string MyDocumentsItemFolder(const std::string& myDocuments, const std::string& item);

// The launch file `exec` as a logical path. The settings window keeps a launch file inside
// My Documents relative to it ("Проекты\план.odt"), so that it is found on a computer
// whose My Documents lies elsewhere: a name without a colon and without a leading
// separator is taken below My Documents. Anything else (a full path, an address) is
// returned as it is.
std::string LaunchFilePath(const std::string& exec, const std::string& myDocuments);

// True when an item of `dirdr`, `filedr` or `files` begins with a drive letter and a colon
// ("C:\Work"), which its drive key and its restore folder come from.
bool HasDriveLetter(std::string_view item);

// The members of the set directly in the workspace folder, as logical paths in the order
// the folder lists them.
std::vector<std::string> LocalSetMembers(const std::string& workspaceFolder,
                                         const std::string& setPrefix);

// True when the name is the partial name (TransferNames.h) of a member of the set or of its
// index.
bool IsSetPartial(std::string_view name, std::string_view setPrefix);

// Deletes the set's members, and the partial files of the set that an earlier run left
// behind, directly in the workspace folder. Files of other sets stay.
void DeleteLocalSet(const std::string& workspaceFolder, const std::string& setPrefix);

// Deletes the set's partial files directly in the workspace folder.
void DeleteLocalSetPartials(const std::string& workspaceFolder, const std::string& setPrefix);

// Clears what killed or failed runs left in the workspace folder: the set's partial files,
// and temporary files of ours whose process no longer runs (platform/FileOps.h).
void RemoveLeftovers(const std::string& workspaceFolder, const std::string& setPrefix);

// True for a file of ours that is on its way and no file of the user's: a partial file
// (TransferNames.h) or a temporary file beside a target (platform/FileOps.h). Save never
// packs one.
bool IsTransientFile(std::string_view path);

// Renames a file of the workspace folder onto another name there, replacing a file of
// exactly that name (never one that is only spelled alike in another letter case). Throws
// Error when it cannot.
void RenameInWorkspace(const std::string& workspaceFolder, const std::string& from,
                       const std::string& to);

} // namespace kortel
