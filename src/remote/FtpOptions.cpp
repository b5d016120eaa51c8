/*
 * Reads and writes the FTP switches and the trusted certificate fingerprints as text values under
 * the user root of the settings store. The switches share one key, while fingerprints sit in a key
 * below it, where the server name itself is the value name.
 */
#include "remote/FtpOptions.h"

#include "platform/SettingsStore.h"

namespace kortel {

namespace {

using platform::StoreRoot;

constexpr const char* kProgramKey = "Software\\Kelvo\\kortel";
constexpr const char* kPassiveValue = "FtpPassive";
constexpr const char* kTlsValue = "FtpTls";
constexpr const char* kCertificatesKey = "Software\\Kelvo\\kortel\\FtpCertificates";

bool ReadFlag(const char* valueName) {
    // Exactly "1" means on; "true" or "01" reads as off.
    return platform::ReadStoreLine(StoreRoot::User, kProgramKey, valueName).value_or("") == "1";
}

} // namespace

FtpOptions ReadFtpOptions() {
    return FtpOptions{ReadFlag(kPassiveValue), ReadFlag(kTlsValue)};
}

bool WriteFtpOptions(const FtpOptions& options) {
    // The writes run in order and stop at the first failure, so false can mean that the passive
    // flag is already stored and the TLS flag is not.
    return platform::WriteStoreValue(StoreRoot::User, kProgramKey, kPassiveValue,
                                     options.passive ? "1" : "0") &&
           platform::WriteStoreValue(StoreRoot::User, kProgramKey, kTlsValue,
                                     options.tls ? "1" : "0");
}

std::optional<std::string> TrustedFtpCertificate(std::string_view server) {
    auto fingerprint = platform::ReadStoreLine(StoreRoot::User, kCertificatesKey, server);
    // An empty stored value counts as no trusted certificate.
    if (fingerprint && fingerprint->empty())
        return std::nullopt;
    return fingerprint;
}

bool TrustFtpCertificate(std::string_view server, std::string_view fingerprint) {
    return platform::WriteStoreValue(StoreRoot::User, kCertificatesKey, server, fingerprint);
}

} // namespace kortel
