#include "remote/FtpLogin.h"

#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/SecretBox.h"

namespace kortel {

FtpAccount::~FtpAccount() {
    platform::WipeSecret(password);
}

std::optional<FtpAccount> AccountOf(const ProgramSettings& settings) {
    auto server = platform::ParseHostPort(settings.server, 21);
    auto user = platform::FromUtf8(settings.login, platform::CodePage::Windows1251);
    auto password = platform::FromUtf8(settings.paswd, platform::CodePage::Windows1251);
    std::optional<FtpAccount> account;
    if (server && user && password) {
        account.emplace();
        account->server = std::move(*server);
        account->user = std::move(*user);
        account->password = std::move(*password);
    }
    if (password)
        platform::WipeSecret(*password);
    return account;
}

void LogIn(platform::FtpClient& client, const FtpAccount& account, const FtpOptions& options) {
    client.SetPassive(options.passive);
    const platform::FtpReply greeting = client.Connect(account.server.host, account.server.port);
    try {
        if (greeting.code != 220)
            throw Error("FTP-сервер " + client.ServerName() +
                        " не принимает соединения: " + greeting.Printable());
        if (options.tls)
            client.SecureControl(TrustedFtpCertificate(client.ServerName()).value_or(""));
        if (!client.Login(account.user, account.password))
            throw Error("FTP-сервер " + client.ServerName() + " не принял имя или пароль");
        if (options.tls)
            client.ProtectData();
        const platform::FtpReply binary = client.Command("TYPE I");
        if (binary.code != 200)
            throw Error("FTP-сервер " + client.ServerName() +
                        " не перешёл в двоичный режим: " + binary.Printable());
    } catch (...) {
        client.Close();
        throw;
    }
}

} // namespace kortel
