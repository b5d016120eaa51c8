#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/SetIndex.h"
#include "flows/KnownDigests.h"
#include "settings/UserInterface.h"

// How Synchronize holds a set against its index before it replaces or unpacks anything:
// what the files hold, what this computer remembers of indexed sets, and what the user
// says about a set that differs from its index.
namespace kortel {

// What Synchronize does with a set whose members differ from its index: an older
// installation that saves over our set leaves our index behind, which looks the same as
// tampering. The windows ask (the answer "no" is the default); the command line refuses
// unless told to take it.
enum class ChangedSetChoice { Refuse, Ask, Accept };

// A file of the set: its local file name and where it lies now (logical path).
struct SetFile {
    std::string name;
    std::string path;
};

// The sizes and digests of files, read through once each, with window messages let run in
// between. `known`, when given, gives the digests of the files it knows as they are, and
// learns the others. Throws Error when one cannot be read.
std::vector<IndexedMember> MemberFacts(const std::vector<SetFile>& files, UserInterface& ui,
                                       KnownDigests* known = nullptr);

// The text of an index file (logical path); nothing when there is none. One larger than
// an index may be is read only so far, and then fails the index's check.
std::optional<std::string> ReadIndexFile(const std::string& path);

// Writes an index file (logical path) through a temporary file and a rename. Throws Error.
void WriteIndexFile(const std::string& path, const std::string& text);

// Whether this computer has received or written an indexed set of this set prefix: once
// it has, a set without an index is taken for one whose index was removed.
bool HasSeenIndexedSet(const std::string& setPrefix);
void RememberIndexedSet(const std::string& setPrefix, const std::string& generation);
// Forgets it again (the set's configuration is deleted, or a test starts over).
void ForgetIndexedSet(const std::string& setPrefix);

// Decides about a set whose members differ from its index (`where`: "на сервере", "на
// этом компьютере"): true to take it all the same. Asking names the members that differ.
bool TakeChangedSet(const std::vector<std::string>& differing, const std::string& where,
                    ChangedSetChoice choice, UserInterface& ui);

// "Набор <where> неполон или изменён: <names>" and the line that nothing changed here.
std::string ChangedSetMessage(const std::vector<std::string>& differing, const std::string& where);

// Told when the password does not open the index's code.
std::string WrongIndexPasswordMessage(const std::string& where);

// Before a Synchronize without "Из интернета" unpacks: holds the set in the workspace
// folder against its index. True to go on: every member matches, or there is no index and
// this computer never had one for the set (an older installation's set, or one copied by
// other means), or the members differ and `choice` and the user take the set all the same
// (its index is then made anew from the files, so that the next run finds them whole).
// False, after saying why, for a wrong password, a damaged index, an index that is gone
// where this computer had one, or a refused set.
bool CheckLocalSet(const std::string& workspaceFolder, const std::string& setPrefix,
                   const std::string& password, ChangedSetChoice choice, UserInterface& ui);

// The members of the set in the workspace folder with their sizes and digests, read from the
// files, when the set is whole by its own index: the index opens with the password and
// every member matches it. Nothing otherwise (no index, a damaged or changed set), without
// a word to the user: a Synchronize then takes nothing of the set here for granted.
std::optional<std::vector<IndexedMember>> CheckedLocalMembers(const std::string& workspaceFolder,
                                                              const std::string& setPrefix,
                                                              const std::string& password,
                                                              UserInterface& ui);

// Told after a refusal: the user's files are as they were.
inline constexpr char kFilesUnchanged[] = "Файлы на этом компьютере не изменены";

} // namespace kortel
