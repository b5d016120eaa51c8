/*
 * Decides whether an archive, and then each entry in it, belongs to what the configuration lists,
 * and gives the reason when it does not. The configuration's folders and files are turned into the
 * same folded, slash-separated form as the entry names, so that plain string comparison is enough.
 * The lists for My Documents are made in the constructor; those for a drive key are made when
 * first asked for and kept. An empty list allows nothing, while a list holding "" allows
 * everything below the root.
 */
#include "flows/RestoreRules.h"

#include "archive/ArchivePacking.h"
#include "archive/MaskMatcher.h"
#include "flows/SetFiles.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

// An entry name (or the entry-name form of a folder) in parts, folded: "a/./B//c" gives
// "a/b/c".
std::string Normalised(const std::string& name) {
    std::string out;
    for (const std::string_view part : platform::SplitPath(name, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (!out.empty())
            out += '/';
        out += platform::FoldCase(part);
    }
    return out;
}

// Gives the form of Normalised for a name already in parts, {"Docs", "A.txt"} becoming
// "docs/a.txt". Empty and "." parts are not dropped here.
std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += '/';
        out += platform::FoldCase(part);
    }
    return out;
}

// The entry-name form of a folder below an entry root ("" for the root itself): the folder
// part of the name Save gives a file in it.
std::string FolderEntryName(const std::string& folder, const std::string& entryRoot) {
    // A file "x" is imagined in the folder so that EntryName can be used as it is. "work/x" loses
    // its last two characters and gives "work"; a bare "x" means the folder is the root and gives
    // "".
    const std::string probe = Normalised(EntryName(WithTrailingBackslash(folder) + "x", entryRoot));
    return probe.size() > 1 ? probe.substr(0, probe.size() - 2) : std::string();
}

// The slash after the folder's name matters: "docs/a.txt" is below "docs", but "docs2/a.txt" is
// not, and neither is "docs" itself. The empty folder holds everything.
bool Below(const std::string& entry, const std::string& folder) {
    return folder.empty() ||
           (entry.size() > folder.size() && entry.compare(0, folder.size(), folder) == 0 &&
            entry[folder.size()] == '/');
}

} // namespace

RestoreRules::RestoreRules(const Configuration& configuration, const std::string& myDocuments,
                           bool withPassword)
    : configuration_(configuration), myDocuments_(myDocuments), withPassword_(withPassword) {
    for (const std::string& mask : ListItems(configuration.mask))
        masks_.emplace_back(mask);
    // Both My Documents fields are read in the same way, each into its own list.
    for (auto [field, allowed] : {std::pair{&configuration.dirmydoc, &dirMyDoc_},
                                  std::pair{&configuration.filemydoc, &filesMyDoc_}}) {
        // The list stays empty here, so ArchiveRefusal turns away archives of that kind.
        if (IsBlank(*field) || myDocuments.empty())
            continue;
        for (const std::string& item : ListItems(*field)) {
            std::string folder =
                FolderEntryName(MyDocumentsItemFolder(myDocuments, item), myDocuments);
            allowed->folders.push_back(std::move(folder));
        }
    }
}

// Picks the items of a field that lie on the drive of `key`. With exactFiles each item is a file
// and keeps its whole name; without it each is a folder, to be compared through Below.
RestoreRules::Allowed RestoreRules::ItemsOfKey(const std::string& field, const std::string& key,
                                               bool exactFiles) const {
    Allowed allowed;
    allowed.exactFiles = exactFiles;
    if (IsBlank(field))
        return allowed;
    for (const std::string& item : ListItems(field)) {
        // An item without a drive letter has no key to compare and is passed over.
        if (!HasDriveLetter(item) || !SameDriveKey(DriveKeyOf(item), key))
            continue;
        allowed.folders.push_back(exactFiles ? Normalised(EntryName(item, ""))
                                             : FolderEntryName(item, ""));
    }
    return allowed;
}

const RestoreRules::Allowed& RestoreRules::AllowedFor(ArchiveSet kind,
                                                      const std::string& key) const {
    // The My Documents kinds have one list each, whatever the key.
    if (kind == ArchiveSet::DirMyDoc)
        return dirMyDoc_;
    if (kind == ArchiveSet::FilesMyDoc)
        return filesMyDoc_;
    // Folding the key lets spellings that differ in case share one list. The list is filled when
    // the pair is first seen, even if it comes out empty, so the field is not split again for each
    // entry.
    auto [known, added] = keyed_.try_emplace({kind, platform::FoldCase(key)});
    if (added) {
        const std::string& field = kind == ArchiveSet::DirAll     ? configuration_.dirdr
                                   : kind == ArchiveSet::FilesAll ? configuration_.filedr
                                                                  : configuration_.files;
        // Only the Files kind names single files; the other two keyed kinds name folders.
        known->second = ItemsOfKey(field, key, kind == ArchiveSet::Files);
    }
    return known->second;
}

std::optional<std::string> RestoreRules::ArchiveRefusal(ArchiveSet kind,
                                                        const std::string& key) const {
    const Allowed& allowed = AllowedFor(kind, key);
    // These two kinds take files by mask, so without a mask nothing in them can belong to the
    // configuration.
    const bool masked = kind == ArchiveSet::FilesMyDoc || kind == ArchiveSet::FilesAll;
    if (allowed.folders.empty() || (masked && masks_.empty()))
        return std::string(kArchiveNotInConfiguration);
    return std::nullopt;
}

std::optional<std::string> RestoreRules::EntryRefusal(ArchiveSet kind, const std::string& key,
                                                      const std::vector<std::string>& parts,
                                                      bool encrypted) const {
    // The archive's own refusal comes first, so an entry is judged correctly even if
    // ArchiveRefusal was not called before.
    if (auto refusal = ArchiveRefusal(kind, key))
        return refusal;
    // When a password is in use, a plain entry is refused whatever its path.
    if (withPassword_ && !encrypted)
        return std::string(kNotEncrypted);
    // An entry without parts is turned away before parts.back() is used below.
    if (parts.empty())
        return std::string(kNotInConfiguration);
    const Allowed& allowed = AllowedFor(kind, key);
    const std::string entry = Joined(parts);
    bool inside = false;
    // One fitting item is enough. In an exact list "c/a.txt" admits that file alone; in a folder
    // list "c/docs" admits whatever lies below it at any depth.
    for (const std::string& folder : allowed.folders)
        inside = inside || (allowed.exactFiles ? entry == folder : Below(entry, folder));
    if (!inside)
        return std::string(kNotInConfiguration);
    if (kind == ArchiveSet::FilesMyDoc || kind == ArchiveSet::FilesAll) {
        bool matched = false;
        // Masks are tried on the file's own name, not its path. An invalid mask matches nothing,
        // so a list of invalid masks passes ArchiveRefusal but refuses every entry here.
        for (const MaskMatcher& matcher : masks_)
            matched = matched || (matcher.IsValid() && matcher.Matches(parts.back()));
        if (!matched)
            return std::string(kNotInConfiguration);
    }
    return std::nullopt;
}

} // namespace kortel
