#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/FilePlacement.h"
#include "archive/RestoredFiles.h"
#include "settings/UserInterface.h"

// Unpacking one archive of a set below the folder it is restored into, and reading one
// through to check it, with the user's boxes for passwords and file errors.
namespace kortel {

// An entry as the caller's refusal rule sees it, before anything is written for it.
struct UnpackEntry {
    const std::string& name;               // as the archive names it (UTF-8)
    const std::vector<std::string>& parts; // its folders and file name below the restore folder
    bool encrypted = false;
};

// What an unpacking is told beyond the archive, its password and its restore folder.
struct UnpackOptions {
    // Gets the number of entries handled so far, after each.
    std::function<void(int)> progress;
    // Hears of the entries' bytes as they are written, inside a large entry too
    // (ZipExtractor's onBytes).
    std::function<void(std::uint64_t bytes)> onBytes;
    // Puts each file in place and hears of each folder made (in place of the rename).
    FilePlacement* placement = nullptr;
    // Why an entry must not be restored (it lies outside what the caller allows), or
    // nothing to restore it. A refused entry makes no folder and writes nothing.
    std::function<std::optional<std::string>(const UnpackEntry&)> refuse;
    // What this computer last restored: a file it shows holding its entry is left without
    // being read, and it hears of the files this unpacking placed and found holding their
    // entry (RestoredFiles.h).
    zip::RestoredFiles* restored = nullptr;
};

// An entry that was not restored, and why.
struct RefusedEntry {
    std::string name; // as the archive names it
    std::string reason;
};

struct UnpackResult {
    int entriesSkipped = 0; // entries not restored because their password prompt was cancelled
    // Entries not restored for what they are: options.refuse turned them away, their name
    // leads outside the restore folder, or another account's link stands on their way.
    std::vector<RefusedEntry> refused;
};

// Extracts every entry of an archive below the restore folder: missing folders are
// created, existing files are replaced (read-only ones too), the stored read-only
// attribute and time are applied. Each file is written beside its target and renamed over
// it only when its CRC checked out. A file that already holds its entry (a file of this
// user's with its size, time, permissions and CRC-32; never for an AES entry) is left as it
// is: nothing is written or placed for it, and it counts as restored, its bytes as
// written. An entry whose password does not fit brings up the password prompt (a typed
// password stays for the rest of the archive; Cancel skips the entry). A wrong password
// passes the one-byte check now and then: until an entry has decrypted with the current
// password and passed its CRC, an encrypted entry whose content does not check out brings
// up the prompt again, and nothing is written for it; such an entry is decrypted and
// checked even when its file holds it already. A file that cannot be written brings up
// the file error box. An entry whose name leads outside the restore folder is never
// written: the refused names are told in one message at the end, and listed in the result. An entry
// options.refuse turns away is left out and listed in the result, without a message. The folders of
// an entry are opened level by level from the restore folder (platform/FolderWalk.h): a symbolic
// link of the user's own is followed, one of another account is not, and the entries behind it are
// listed in the result, with the link, as not restored; a link in place of a file is replaced,
// never written through. A missing archive, damaged data or Abort throw Error; the entries before
// the damaged one stay restored. After each entry pending window messages run, and every 40 ms or
// so inside a large entry too.
UnpackResult UnpackArchive(const std::string& archivePath, const std::string& password,
                           const std::string& restoreFolder, UserInterface& ui,
                           const UnpackOptions& options = {});

// Reads every entry of an archive through to its end and writes nothing: each is decrypted
// with the password (one that does not fit brings up the password prompt as unpacking
// does, the CRC rule included; a typed password stays for the rest of the archive) and
// its CRC is checked. Pending window messages run, and `onBytes` hears of the bytes read,
// as while unpacking.
// `intact` only when every entry passed; `password` is the password that opened them (the
// typed one when the prompt was answered), so that unpacking with it asks nothing again.
// A cancelled prompt, damaged data or an archive that cannot be read give intact = false;
// a missing archive throws Error.
struct ArchiveCheck {
    bool intact = false;
    std::string password;
};
ArchiveCheck CheckArchive(const std::string& archivePath, const std::string& password,
                          UserInterface& ui,
                          const std::function<void(std::uint64_t bytes)>& onBytes = {});

} // namespace kortel
