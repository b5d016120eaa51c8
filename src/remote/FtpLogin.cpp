#include "remote/FtpLogin.h"

#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/SecretBox.h"

namespace kortel {

namespace {

// True when a refusal says that the server wants an encrypted connection: "530
// Non-anonymous sessions must use encryption." (vsftpd), "550 SSL/TLS required on the
// control channel" (ProFTPD), "421 Sorry, cleartext sessions … are not accepted" (Pure-FTPd),
// or 534, the code of RFC 4217 for a refusal by policy.
bool AsksForEncryption(const platform::FtpReply& reply) {
    if (reply.code == 534)
        return true;
    std::string text = reply.Printable();
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    for (const char* word : {"tls", "ssl", "encrypt", "cleartext"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

// The server's reply for a message, followed by what the user can do about a server that
// wants encryption while "Шифрование TLS" is off.
std::string WithEncryptionHint(const platform::FtpReply& reply, bool tls) {
    std::string text = reply.Printable();
    if (!tls && AsksForEncryption(reply))
        text += std::string(!text.empty() && text.back() == '.' ? " " : ". ") +
                "Сервер требует шифрования: включите «Шифрование TLS» на странице «Интернет» в "
                "установках";
    return text;
}

// A refused login as the user reads it: a wrong name or password where the server says so
// (530, 430), else the server's own reason; the hint where it wants encryption.
std::string LoginRefused(const std::string& server, const platform::FtpReply& reply, bool tls) {
    const bool credentials = (reply.code == 530 || reply.code == 430) && !AsksForEncryption(reply);
    return "FTP-сервер " + server +
           (credentials ? " не принял имя или пароль: " : " отказал во входе: ") +
           WithEncryptionHint(reply, tls);
}

} // namespace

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
                        " не принимает соединения: " + WithEncryptionHint(greeting, options.tls));
        if (options.tls)
            client.SecureControl(TrustedFtpCertificate(client.ServerName()).value_or(""));
        const platform::FtpReply login = client.Login(account.user, account.password);
        if (login.code != 230 && login.code != 202)
            throw Error(LoginRefused(client.ServerName(), login, options.tls));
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
