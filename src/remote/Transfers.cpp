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
#include "settings/UserInterface.h"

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

// Notes why a transfer failed, for a caller that asked; false.
bool Failed(std::string* failure, std::string text) {
    if (failure)
        *failure = std::move(text);
    return false;
}

// Runs a transfer that reports its failure through `failure`, and reports there what it
// throws too; a stop the user asked for passes through.
template <typename Transfer> bool Reported(std::string* failure, Transfer&& transfer) {
    try {
        return transfer();
    } catch (const StopRequested&) {
        throw;
    } catch (const std::exception& e) {
        return Failed(failure, e.what());
    }
}

// The server settings' account, folder and name in the server's code page, and the folder
// and the name as messages show them.
struct Target {
    FtpAccount account;
    std::string folder;
    std::string name;
    std::string shownFolder;
    std::string shownName;
};

std::optional<Target> TargetOf(const ProgramSettings& settings, std::string_view remoteName,
                               std::string* failure) {
    auto account = AccountOf(settings);
    const std::string shownFolder = RemoteFolder(settings);
    auto folder = WireForm(shownFolder);
    auto name = WireForm(remoteName);
    if (!account) {
        Failed(failure, "Адрес FTP-сервера, имя или пароль в установках нельзя передать серверу");
        return std::nullopt;
    }
    if (!folder || !name) {
        Failed(failure, "Имя " + std::string(folder ? remoteName : shownFolder) +
                            " нельзя передать на FTP-сервер: в нём есть символы вне кодировки "
                            "Windows-1251");
        return std::nullopt;
    }
    return Target{std::move(*account), std::move(*folder), std::move(*name), shownFolder,
                  std::string(remoteName)};
}

// Whether the server confirmed a whole transfer; a refusal notes its reply. `refused` says
// what the server did not do ("не принял файл a.zip").
bool Confirmed(const FtpClient& client, const FtpReply& reply, const std::string& refused,
               std::string* failure) {
    if (reply.code == 226 || reply.code == 250)
        return true;
    return Failed(failure,
                  "FTP-сервер " + client.ServerName() + " " + refused + ": " + reply.Printable());
}

// One transfer on a connection of its own: logs in as the settings store's FTP options
// say, enters the folder, runs `transfer` (STOR or RETR of the name) and says goodbye.
// True when the server confirmed the whole transfer. A refusal gives false and notes the
// server's reply: `refused` says what the server did not do ("не принял файл a.zip"). A
// failure of the connection throws.
bool TransferOnOwnConnection(const Target& target, const TransferTick& tick,
                             std::chrono::milliseconds replyTimeout, const std::string& refused,
                             const std::function<FtpReply(FtpClient&)>& transfer,
                             std::string* failure) {
    FtpClient client;
    client.SetTick(tick);
    client.SetReplyTimeout(replyTimeout);
    LogIn(client, target.account, ReadFtpOptions());
    const FtpReply entered = client.Command("CWD " + target.folder);
    if (entered.code != 250 && entered.code != 200)
        return Failed(failure, "FTP-сервер " + client.ServerName() + " не открыл папку " +
                                   target.shownFolder + ": " + entered.Printable());
    const FtpReply reply = transfer(client);
    try {
        client.Send("QUIT");
        client.ReadReplyWithin(kQuitReplyWait);
    } catch (const Error&) {
        // The transfer is over; a goodbye that does not arrive changes nothing.
    }
    return Confirmed(client, reply, refused, failure);
}

// One transfer through the session, in its folder: STOR or RETR of the name in the
// server's code page (`wireName`), `shownName` for messages.
bool TransferOnSession(FtpSession& session, std::string_view shownName, const std::string& refused,
                       const std::function<FtpReply(FtpClient&, const std::string&)>& transfer,
                       std::string* failure) {
    const auto wireName = WireForm(shownName);
    if (!wireName)
        return Failed(failure, "Имя " + std::string(shownName) +
                                   " нельзя передать на FTP-сервер: в нём есть символы вне "
                                   "кодировки Windows-1251");
    FtpClient& client = session.Client();
    if (!client.IsOpen())
        return Failed(failure, "Нет соединения с FTP-сервером");
    return Confirmed(client, transfer(client, *wireName), refused, failure);
}

// Fetches the target's file into the host file through a temporary file.
bool FetchIntoFile(const Target& target, const std::string& hostFile, const TransferTick& tick,
                   std::chrono::milliseconds replyTimeout, std::string* failure) {
    platform::ReplacingFile file(hostFile);
    const bool ok = TransferOnOwnConnection(
        target, tick, replyTimeout, "не отдал файл " + target.shownName,
        [&](FtpClient& client) {
            return client.ReceiveData("RETR " + target.name,
                                      [&](std::string_view piece) { file.Write(piece); });
        },
        failure);
    if (ok)
        file.Commit();
    return ok;
}

// The host path of a local file, or nothing, with the reason noted.
std::optional<std::string> HostFileOf(std::string_view localPath, std::string* failure) {
    auto hostFile = platform::HostPath(localPath);
    if (!hostFile)
        Failed(failure, "Путь " + std::string(localPath) + " недоступен на этом компьютере");
    return hostFile;
}

} // namespace

bool UploadFile(const ProgramSettings& settings, std::string_view localPath,
                std::string_view remoteName, const TransferTick& tick, std::string* failure,
                std::chrono::milliseconds replyTimeout) {
    return Reported(failure, [&] {
        const auto hostFile = HostFileOf(localPath, failure);
        if (!hostFile)
            return false;
        const auto target = TargetOf(settings, remoteName, failure);
        if (!target)
            return false;
        InputFile file(*hostFile);
        return TransferOnOwnConnection(
            *target, tick, replyTimeout, "не принял файл " + target->shownName,
            [&](FtpClient& client) {
                return client.SendData("STOR " + target->name, [&](char* buffer, size_t size) {
                    return file.Read(buffer, size);
                });
            },
            failure);
    });
}

bool DownloadFile(const ProgramSettings& settings, std::string_view remoteName,
                  std::string_view localPath, const TransferTick& tick, std::string* failure,
                  std::chrono::milliseconds replyTimeout) {
    return Reported(failure, [&] {
        const auto hostFile = HostFileOf(localPath, failure);
        if (!hostFile)
            return false;
        const auto target = TargetOf(settings, remoteName, failure);
        return target && FetchIntoFile(*target, *hostFile, tick, replyTimeout, failure);
    });
}

bool FtpUploadFile(FtpSession& session, std::string_view localPath, std::string_view remoteName,
                   std::string* failure, const TransferBytes& moved) {
    return Reported(failure, [&] {
        const auto hostFile = HostFileOf(localPath, failure);
        if (!hostFile)
            return false;
        InputFile file(*hostFile);
        return TransferOnSession(
            session, remoteName, "не принял файл " + std::string(remoteName),
            [&](FtpClient& client, const std::string& name) {
                return client.SendData("STOR " + name, [&](char* buffer, size_t size) {
                    const size_t read = file.Read(buffer, size);
                    if (moved && read > 0)
                        moved(read);
                    return read;
                });
            },
            failure);
    });
}

bool FtpDownloadFile(FtpSession& session, std::string_view remoteName, std::string_view localPath,
                     std::string* failure, platform::DiskSyncBatch* batch,
                     const TransferBytes& moved) {
    return Reported(failure, [&] {
        const auto hostFile = HostFileOf(localPath, failure);
        if (!hostFile)
            return false;
        platform::ReplacingFile file(*hostFile, batch);
        const bool ok = TransferOnSession(
            session, remoteName, "не отдал файл " + std::string(remoteName),
            [&](FtpClient& client, const std::string& name) {
                return client.ReceiveData("RETR " + name, [&](std::string_view piece) {
                    file.Write(piece);
                    if (moved)
                        moved(piece.size());
                });
            },
            failure);
        if (ok)
            file.Commit();
        return ok;
    });
}

std::optional<std::string> FtpFetchSmallFile(FtpSession& session, std::string_view remoteName,
                                             std::size_t maxBytes, std::string* failure) {
    std::string text;
    const bool ok = Reported(failure, [&] {
        return TransferOnSession(
            session, remoteName, "не отдал файл " + std::string(remoteName),
            [&](FtpClient& client, const std::string& name) {
                return client.ReceiveData("RETR " + name, [&](std::string_view piece) {
                    if (text.size() + piece.size() > maxBytes)
                        throw Error("FTP-сервер " + client.ServerName() + ": файл " +
                                    std::string(remoteName) + " больше, чем может быть");
                    text.append(piece);
                });
            },
            failure);
    });
    if (ok)
        return text;
    return std::nullopt;
}

bool DownloadUrl(std::string_view url, std::string_view localPath) {
    return Reported(nullptr, [&] {
        const auto hostFile = platform::HostPath(localPath);
        if (!hostFile)
            return false;
        if (!platform::IsFtpUrl(url))
            return platform::HttpDownloadToFile(std::string(url), *hostFile);
        auto parsed = platform::ParseFtpUrl(url);
        if (!parsed)
            return false;
        Target target;
        target.account.server = parsed->server;
        target.account.user = parsed->user;
        target.account.password = std::move(parsed->password);
        target.folder = parsed->folder;
        target.name = parsed->name;
        return FetchIntoFile(target, *hostFile, {}, FtpClient::kReplyTimeout, nullptr);
    });
}

} // namespace kortel
