#pragma once

#include <string>

#include "flows/RunProgress.h"
#include "remote/FtpSession.h"
#include "settings/Records.h"
#include "settings/UserInterface.h"

namespace kortel {

enum class SendResult {
    Replaced,    // the server holds the new set and no other member of it
    Unreachable, // the server folder could be neither entered nor created
    NotReplaced, // a file could not be sent: the server keeps the set it had
};

// Save's sending step: replaces the set on the server with the members in the workspace
// folder and their index (archive/SetIndex.h), and sends the configuration file along, all
// through the one session (one login). A member the server holds already as it is here
// stays where it is: named with its size and digest by the server's index, which
// `password` must open, listed with that size and not written after that index; the
// others go up under their partial names first (TransferNames.h; partial files an earlier
// cut run left are removed before), the index last; the first upload the server refuses
// ends the sending. Only when every file arrived are they renamed onto their server
// names in order, the index last (RNFR/RNTO; DELE first where the server will not rename
// onto an existing name), and the other members on the server deleted; after a rename
// that fails nothing more is renamed. So a failure or a cut connection never leaves the
// server with an index that names what is not there: a Synchronize finds any mix out. Server names
// are the server forms of the local names; a member on the server is recognised by the local form
// of its name. The configuration file's failure is not reported and holds nothing back. Connecting
// asks about an untrusted certificate, and "Не могу соединится с сервером" carries the session's
// cause on a line of its own (ServerConnection). The uploads are the last phase of
// `progress`, the run's bar (one of its own when none is given), and the status line tells
// each file's bytes, the speed and the time left.
SendResult SendSetToServer(FtpSession& session, const ProgramSettings& settings,
                           const std::string& workspaceFolder, const std::string& setPrefix,
                           const std::string& password, const std::string& configurationName,
                           UserInterface& ui, RunProgress* progress = nullptr);

} // namespace kortel
