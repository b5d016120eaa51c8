#include "flows/ServerConnection.h"

#include <optional>

#include "platform/Error.h"
#include "platform/SettingsStore.h"
#include "remote/FtpOptions.h"

namespace kortel {

namespace {

std::string TrustCertificateQuestion(const UntrustedCertificate& certificate) {
    return "Сертификат FTP-сервера " + certificate.server +
           " не подтверждён: " + certificate.reason +
           ".\nОтпечаток SHA-256: " + certificate.fingerprint +
           "\nДоверять этому сертификату? Нажмите OK, только если это отпечаток сертификата "
           "вашего сервера.";
}

} // namespace

ServerConnection::ServerConnection(FtpSession& session, UserInterface& ui)
    : session_(session), ui_(ui), tick_([&session, &ui] {
          ui.ProcessMessages();
          FtpKeepAlive(session);
      }) {
    // The session's own waits only let messages run: a NOOP amid its own command would
    // take that command's reply.
    session_.SetTick([&ui] { ui.ProcessMessages(); });
}

ServerConnection::~ServerConnection() {
    session_.SetTick({});
}

bool ServerConnection::Connect(const ProgramSettings& settings) {
    std::string trusted; // the fingerprint trusted by this call
    for (;;) {
        if (FtpConnect(session_, settings))
            return true;
        // A certificate just trusted and shown again would only ask the same question.
        const std::optional<UntrustedCertificate> certificate = session_.CertificateToTrust();
        if (!certificate || certificate->fingerprint == trusted)
            return false;
        if (!ui_.Question(TrustCertificateQuestion(*certificate)))
            return false;
        if (!TrustFtpCertificate(certificate->server, certificate->fingerprint))
            throw Error("Не удаётся запомнить сертификат FTP-сервера " + certificate->server +
                        " в хранилище настроек " +
                        platform::StoreRootFolder(platform::StoreRoot::User));
        trusted = certificate->fingerprint;
    }
}

void ServerConnection::ReportFailure(const std::string& message) {
    const std::string& failure = session_.LastFailure();
    ui_.Message(failure.empty() ? message : message + "\n" + failure);
}

} // namespace kortel
