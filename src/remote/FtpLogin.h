#pragma once

#include <optional>
#include <string>

#include "platform/FtpClient.h"
#include "platform/Socket.h"
#include "remote/FtpOptions.h"
#include "settings/Records.h"

// Connecting and logging in as the settings say, for the session and for each transfer's
// connection of its own alike.
namespace kortel {

// The server and the login, in the form the server gets them (Windows-1251 bytes).
struct FtpAccount {
    platform::HostPort server;
    std::string user;
    std::string password;

    FtpAccount() = default;
    FtpAccount(FtpAccount&&) = default;
    FtpAccount& operator=(FtpAccount&&) = default;
    ~FtpAccount(); // wipes the password
};

// The account of the server settings (`server`, port 21 unless it names one; `login`;
// `paswd`). Nothing when the server value is malformed or the login or the password has
// no Windows-1251 form.
std::optional<FtpAccount> AccountOf(const ProgramSettings& settings);

// Connects the client to the account's server and logs in as the options say: with TLS,
// AUTH TLS before the login (the certificate checked, or accepted by the fingerprint the
// user chose to trust for this server) and PBSZ 0 and PROT P after it; passive or active
// data connections; then binary type (TYPE I). Throws kortel::Error with a text for the
// user (never the password) when the server cannot be reached, refuses the login or
// fails otherwise, platform::UntrustedCertificateError for a certificate the user has not
// trusted; the client is closed then. A refusal carries the server's reply, and where the
// reply asks for encryption while TLS is off, a hint to turn on "Шифрование TLS".
void LogIn(platform::FtpClient& client, const FtpAccount& account, const FtpOptions& options);

} // namespace kortel
