#pragma once

#include <string>

#include "remote/FtpSession.h"
#include "remote/Transfers.h"
#include "settings/Records.h"
#include "settings/UserInterface.h"

// A command's use of the FTP session (Save's sending, Synchronize's fetching, the listing
// of configurations on the server): connecting with the question about a certificate the
// user has not trusted yet, the windows kept alive while the session waits, the session
// kept alive while the one-shot transfers work, and the messages that say why the server
// could not be reached.
namespace kortel {

class ServerConnection {
public:
    // While it lives, the session's waits on the server (connecting, listing, every reply)
    // let pending window messages run.
    ServerConnection(FtpSession& session, UserInterface& ui);
    // The session ticks no more: the screen it ticked may go before the session does.
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // FtpConnect. When the server shows a certificate that is not vouched for and not
    // trusted, asks whether to trust it (naming the server, the reason and the SHA-256
    // fingerprint); on OK remembers the answer (TrustFtpCertificate) and connects again.
    // False when the session is not connected: the caller's FtpChangeDir then fails and
    // the caller reports as for a server that cannot be reached.
    bool Connect(const ProgramSettings& settings);

    // Shows the caller's message, followed on a new line by why the session's last
    // operation failed (the server's answer, the login folder, the certificate) when the
    // session knows.
    void ReportFailure(const std::string& message);

    // For the command's one-shot transfers: lets pending window messages run, and keeps the
    // session from idling out on the server meanwhile (FtpKeepAlive). The command calls
    // FtpReconnect before it uses the session again, in case the server closed it anyway.
    const TransferTick& Tick() const { return tick_; }

private:
    FtpSession& session_;
    UserInterface& ui_;
    TransferTick tick_;
};

} // namespace kortel
