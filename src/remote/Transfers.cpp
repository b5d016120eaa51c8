#include "remote/Transfers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/FtpClient.h"
#include "platform/FtpUrl.h"
#include "platform/Paths.h"
#include "platform/ReplacingFile.h"
#include "platform/UrlTransfer.h"
#include "remote/FtpLogin.h"
#include "remote/FtpOptions.h"
#include "remote/FtpSession.h"

namespace kortel {

namespace {

using platform::FtpClient;
using platform::FtpReply;

// The bytes of a text as the server gets them.
std::optional<std::string> WireForm(std::string_view text) {
    return platform::FromUtf8(text, platform::CodePage::Windows1251);
}

// An open host file, closed when it goes.
class InputFile {
public:
    explicit InputFile(const std::string& hostPath) : path_(hostPath) {
        fd_ = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd_ < 0 || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))
            throw Error("Не удалось открыть " + hostPath);
    }
    ~InputFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    size_t Read(char* buffer, size_t size) {
        const ssize_t got = platform::ReadSome(fd_, buffer, size, path_);
        if (got < 0)
            throw Error(SystemErrorText("Не удалось прочитать " + path_, errno));
        return static_cast<size_t>(got);
    }

private:
    std::string path_;
    int fd_ = -1;
};

// One transfer on a connection of its own: logs in as the settings store's FTP options
// say, enters the folder, runs `transfer` (STOR or RETR of the name) and says goodbye.
// True when the server confirmed the whole transfer; a failure throws or gives false.
bool TransferOnOwnConnection(const FtpAccount& account, const std::string& folder,
                             const TransferTick& tick,
                             const std::function<FtpReply(FtpClient&)>& transfer) {
    FtpClient client;
    client.SetTick(tick);
    LogIn(client, account, ReadFtpOptions());
    const int entered = client.Command("CWD " + folder).code;
    if (entered != 250 && entered != 200)
        return false;
    const int code = transfer(client).code;
    try {
        client.Send("QUIT");
        client.ReadReplyWithin(kQuitReplyWait);
    } catch (const Error&) {
        // The transfer is over; a goodbye that does not arrive changes nothing.
    }
    return code == 226 || code == 250;
}

// Fetches `name` of the server folder into the host file through a temporary file.
bool FetchIntoFile(const FtpAccount& account, const std::string& folder, const std::string& name,
                   const std::string& hostFile, const TransferTick& tick) {
    platform::ReplacingFile file(hostFile);
    const bool ok = TransferOnOwnConnection(account, folder, tick, [&](FtpClient& client) {
        return client.ReceiveData("RETR " + name,
                                  [&](std::string_view piece) { file.Write(piece); });
    });
    if (ok)
        file.Commit();
    return ok;
}

// The server settings' account, folder and name in the server's code page.
struct Target {
    FtpAccount account;
    std::string folder;
    std::string name;
};

std::optional<Target> TargetOf(const ProgramSettings& settings, std::string_view remoteName) {
    auto account = AccountOf(settings);
    auto folder = WireForm(RemoteFolder(settings));
    auto name = WireForm(remoteName);
    if (!account || !folder || !name)
        return std::nullopt;
    return Target{std::move(*account), std::move(*folder), std::move(*name)};
}

} // namespace

bool UploadFile(const ProgramSettings& settings, std::string_view localPath,
                std::string_view remoteName, const TransferTick& tick) {
    try {
        const auto hostFile = platform::HostPath(localPath);
        const auto target = TargetOf(settings, remoteName);
        if (!hostFile || !target)
            return false;
        InputFile file(*hostFile);
        return TransferOnOwnConnection(
            target->account, target->folder, tick, [&](FtpClient& client) {
                return client.SendData("STOR " + target->name, [&](char* buffer, size_t size) {
                    return file.Read(buffer, size);
                });
            });
    } catch (const std::exception&) {
        return false;
    }
}

bool DownloadFile(const ProgramSettings& settings, std::string_view remoteName,
                  std::string_view localPath, const TransferTick& tick) {
    try {
        const auto hostFile = platform::HostPath(localPath);
        const auto target = TargetOf(settings, remoteName);
        return hostFile && target &&
               FetchIntoFile(target->account, target->folder, target->name, *hostFile, tick);
    } catch (const std::exception&) {
        return false;
    }
}

bool DownloadUrl(std::string_view url, std::string_view localPath) {
    try {
        const auto hostFile = platform::HostPath(localPath);
        if (!hostFile)
            return false;
        if (!platform::IsFtpUrl(url))
            return platform::HttpDownloadToFile(std::string(url), *hostFile);
        const auto parsed = platform::ParseFtpUrl(url);
        if (!parsed)
            return false;
        FtpAccount account;
        account.server = parsed->server;
        account.user = parsed->user;
        account.password = parsed->password;
        return FetchIntoFile(account, parsed->folder, parsed->name, *hostFile, {});
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace kortel
