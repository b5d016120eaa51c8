#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/MaskMatcher.h"
#include "settings/Records.h"

namespace kortel {

// What the configuration on this computer lets a Synchronize write. An archive of the set
// is unpacked only when the configuration names its kind (and, for a keyed kind, its drive
// key); an entry only when it lies below one of that kind's items: the `dirmydoc` folders
// for DirMyDoc, the `dirdr` folders of the key for DirAll, those folders with a file name
// that matches a mask of `mask` for FilesMyDoc and FilesAll, exactly a `files` item of the
// key for Files. With a password, an entry that is not encrypted is not written either:
// the user's archives are encrypted, so it did not come from the user's Save. Entry names
// compare as the entry names of Save are made (archive/ArchivePacking.h), letter case
// ignored.
class RestoreRules {
public:
    RestoreRules(const Configuration& configuration, const std::string& myDocuments,
                 bool withPassword);

    // Whether the configuration names this archive; the reason when it does not.
    std::optional<std::string> ArchiveRefusal(ArchiveSet kind, const std::string& key) const;

    // Why an entry of the archive of this kind and key must not be written, or nothing.
    // `parts` are the entry's folders and file name below the restore folder.
    std::optional<std::string> EntryRefusal(ArchiveSet kind, const std::string& key,
                                            const std::vector<std::string>& parts,
                                            bool encrypted) const;

private:
    // The folders (entry-name form, folded: "proj/old") an item list allows, "" for all.
    struct Allowed {
        std::vector<std::string> folders;
        bool exactFiles = false; // `files`: the names themselves, not folders
    };
    const Allowed& AllowedFor(ArchiveSet kind, const std::string& key) const;
    Allowed ItemsOfKey(const std::string& field, const std::string& key, bool exactFiles) const;

    Configuration configuration_;
    std::string myDocuments_;
    bool withPassword_ = false;
    Allowed dirMyDoc_;
    Allowed filesMyDoc_;
    std::vector<MaskMatcher> masks_;
    mutable std::map<std::pair<ArchiveSet, std::string>, Allowed> keyed_; // by kind, folded key
};

// The reasons of RestoreRules, for tests and messages.
inline constexpr char kNotInConfiguration[] = "не входит в папки и файлы конфигурации";
inline constexpr char kArchiveNotInConfiguration[] =
    "архив не указан в конфигурации на этом компьютере";
inline constexpr char kNotEncrypted[] = "файл не зашифрован, а у пользователя есть пароль";

} // namespace kortel
