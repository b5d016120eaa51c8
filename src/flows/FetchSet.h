#pragma once

#include <string>
#include <vector>

#include "flows/RunProgress.h"
#include "flows/SetCheck.h"
#include "remote/FtpSession.h"
#include "settings/Records.h"
#include "settings/UserInterface.h"

namespace kortel {

// One member of the set as the server lists it, and the local name it is stored under.
struct ListedMember {
    std::string serverName;
    std::string localName;
};

// The members of the set among the names a server listed, judged by the local form of each
// name, in the order listed. A name whose local form could not be a file name in the
// workspace folder (IsSafeFileName) is passed over. Where two names have one local form
// (letter case ignored: a name an older installation stored unescaped beside ours, two
// spellings in different case), the one Save writes is taken: the escaped form, then the
// set prefix and member name spelled as Save spells them, then the first listed.
std::vector<ListedMember> ChooseListedMembers(const std::vector<std::string>& listed,
                                              const std::string& setPrefix);

// Synchronize's fetching step: fetches the set from the server through the one session (one
// login) and makes it the local set. The index (archive/SetIndex.h) comes first: a
// password that does not open its code is told as a wrong password, and a set without one,
// where this computer has had an indexed set of this prefix before, is refused; both
// before any member is fetched. A member that the set here holds as the server's index
// names it (the local set whole by its own index, CheckedLocalMembers, and the member's
// size and digest those of the server's index) stays; every other member is downloaded
// under its partial name (TransferNames.h) in the workspace folder. Only when the server
// folder was entered and listed, held at least one member, every download succeeded and
// every member matches the index (or `changedSet` and the user's answer take a set that
// differs) are the downloads put on the disk (together, once), the old local members
// deleted and the new ones renamed into place, the index last. Otherwise it says why
// ("Не могу соединится с сервером или там нет файлов (err100)", with the session's cause
// on a line of its own when the folder was not entered; the names that failed; "Набор на
// сервере неполон или изменён: <names>") and returns false with the local set as it was.
// A set without an index is an older installation's: taken as before, and any local index
// of the set goes. Connecting asks about an untrusted certificate (ServerConnection).
// The downloads are a phase of `progress`, the run's bar, with about as many bytes again
// expected after it (the unpacking); without one they have a bar of their own. The status
// line tells each file's bytes, the speed and the time left.
bool FetchSetFromServer(FtpSession& session, const ProgramSettings& settings,
                        const std::string& workspaceFolder, const std::string& setPrefix,
                        const std::string& password, ChangedSetChoice changedSet, UserInterface& ui,
                        RunProgress* progress = nullptr);

} // namespace kortel
