#pragma once

#include <optional>
#include <string>
#include <string_view>

// The FTP settings that config.ini has no line for, kept in the settings store (user root,
// key "Software\Kelvo\kortel"): passive data connections and explicit TLS, and the server
// certificates the user chose to trust. Every FTP operation reads them afresh when it
// runs, as it reads config.ini's settings.
namespace kortel {

// "Пассивный режим" and "Шифрование TLS" of the settings window's "Интернет" page.
struct FtpOptions {
    bool passive = false; // value "FtpPassive": "1" or "0"
    bool tls = false;     // value "FtpTls": "1" or "0"

    bool operator==(const FtpOptions&) const = default;
};

// The stored options; a missing or unreadable value is off.
FtpOptions ReadFtpOptions();

// Stores both options; false when the store cannot be written.
bool WriteFtpOptions(const FtpOptions& options);

// The fingerprint (SHA-256, "AB:CD:…") of the certificate the user chose to trust for the
// server ("host:port", as the FTP client names it: FtpClient::ServerName); nothing when
// there is none. Kept under "Software\Kelvo\kortel\FtpCertificates", one value per server.
std::optional<std::string> TrustedFtpCertificate(std::string_view server);

// Remembers the user's answer "trust this certificate" for the server, in place of any
// earlier one; false when the store cannot be written.
bool TrustFtpCertificate(std::string_view server, std::string_view fingerprint);

} // namespace kortel
