#include "remote/Transfers.h"

#include <exception>

#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/SecretBox.h"
#include "platform/Socket.h"
#include "platform/UrlTransfer.h"
#include "remote/FtpSession.h"

namespace kortel {

namespace {

// The bytes of a text as the server gets them.
std::optional<std::string> WireForm(std::string_view text) {
    return platform::FromUtf8(text, platform::CodePage::Windows1251);
}

// A path with each of its "/"-separated parts percent-encoded; the slashes stay.
std::string EncodePath(std::string_view path) {
    std::string out;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        out += platform::PercentEncode(path.substr(start, slash - start));
        if (slash == std::string_view::npos)
            return out;
        out += '/';
        start = slash + 1;
    }
}

} // namespace

bool UploadFile(const ProgramSettings& settings, std::string_view localPath,
                std::string_view remoteName, const TransferTick& tick) {
    try {
        const auto hostFile = platform::HostPath(localPath);
        const auto server = platform::ParseHostPort(settings.server, 21);
        const std::string folder = RemoteFolder(settings);
        const auto remotePath =
            WireForm((folder == "/" ? std::string() : folder) + "/" + std::string(remoteName));
        auto user = WireForm(settings.login);
        auto password = WireForm(settings.paswd);
        if (!hostFile || !server || !remotePath || !user || !password)
            return false;
        const bool ok =
            platform::FtpUploadFile(*hostFile, *server, *remotePath, *user, *password, tick);
        platform::WipeSecret(*password);
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

bool DownloadUrlTicking(std::string_view url, std::string_view localPath,
                        const TransferTick& tick) {
    try {
        const auto hostFile = platform::HostPath(localPath);
        return hostFile && platform::DownloadToFile(std::string(url), *hostFile, tick);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool DownloadUrl(std::string_view url, std::string_view localPath) {
    return DownloadUrlTicking(url, localPath, {});
}

std::optional<std::string> FtpFileUrl(const ProgramSettings& settings,
                                      std::string_view remoteName) {
    const auto server = platform::ParseHostPort(settings.server, 21);
    const std::string folder = RemoteFolder(settings);
    const auto folderPart = WireForm(folder == "/" ? std::string() : folder);
    const auto name = WireForm(remoteName);
    const auto user = WireForm(settings.login);
    auto password = WireForm(settings.paswd);
    if (!server || !folderPart || !name || !user || !password)
        return std::nullopt;
    std::string url = "ftp://" + platform::PercentEncode(*user) + ":" +
                      platform::PercentEncode(*password) + "@" + platform::UrlAuthority(*server) +
                      EncodePath(*folderPart) + "/" + platform::PercentEncode(*name);
    platform::WipeSecret(*password);
    return url;
}

bool DownloadFile(const ProgramSettings& settings, std::string_view remoteName,
                  std::string_view localPath, const TransferTick& tick) {
    auto url = FtpFileUrl(settings, remoteName);
    if (!url)
        return false;
    const bool ok = DownloadUrlTicking(*url, localPath, tick);
    platform::WipeSecret(*url);
    return ok;
}

} // namespace kortel
