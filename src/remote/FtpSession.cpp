#include "remote/FtpSession.h"

#include <initializer_list>
#include <optional>

#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/Tls.h"
#include "remote/FtpLogin.h"
#include "remote/FtpOptions.h"
#include "settings/mystr.h"

namespace kortel {

// What the operations note on the session about their failures.
class SessionRecord {
public:
    static void Clear(FtpSession& session) {
        session.lastFailure_.clear();
        session.certificate_.reset();
    }
    static void Failed(FtpSession& session, std::string text) {
        session.lastFailure_ = std::move(text);
    }
    static void Untrusted(FtpSession& session, UntrustedCertificate certificate) {
        session.certificate_ = std::move(certificate);
    }
    static void SetLoginFolder(FtpSession& session, std::string folder) {
        session.loginFolder_ = std::move(folder);
    }
    static bool& KeepingAlive(FtpSession& session) { return session.keepingAlive_; }
};

namespace {

using platform::FtpClient;
using platform::FtpReply;

// A listing larger than this is no folder of ours; it ends the listing instead of the memory.
constexpr size_t kMaxListingBytes = 64u * 1024 * 1024;

// The bytes of a text as the server gets them.
std::optional<std::string> WireForm(std::string_view text) {
    return platform::FromUtf8(text, platform::CodePage::Windows1251);
}

// For a folder the server would not enter or create: where the server logs in, when that
// is not its root, and the full path that the folder would then have.
std::string LoginFolderHint(const FtpSession& session, std::string_view path) {
    const std::string& login = session.LoginFolder();
    if (login.empty() || login == "/")
        return {};
    // The server folder setting is the path after the root's "/".
    std::string full = login.substr(login.front() == '/' ? 1 : 0);
    if (!full.empty() && full.back() != '/')
        full += '/';
    if (const size_t first = path.find_first_not_of('/'); first != std::string_view::npos)
        full += path.substr(first);
    return "Вход на этот сервер ведёт в папку " + login +
           ", а папка на сервере отсчитывается от его корня: возможно, нужна папка " + full;
}

// Notes that a name cannot travel to the server; true when so.
bool Unsendable(FtpSession& session, std::string_view name) {
    if (WireForm(name))
        return false;
    SessionRecord::Failed(session, "Имя " + std::string(name) +
                                       " нельзя передать на FTP-сервер: в нём есть символы "
                                       "вне кодировки Windows-1251");
    return true;
}

// Sends the command word and its argument; true when the reply code is one of `codes`.
// Every failure, a lost connection included, is false, and is noted on the session with
// `what` ("не открыл папку /backup") and the server's answer.
bool CommandSucceeds(FtpSession& session, std::string_view word, std::string_view argument,
                     std::initializer_list<int> codes, const std::string& what,
                     bool folder = false) {
    FtpClient& client = session.Client();
    if (Unsendable(session, argument))
        return false;
    const std::string wire = *WireForm(argument);
    if (!client.IsOpen()) {
        if (session.LastFailure().empty())
            SessionRecord::Failed(session, "Нет соединения с FTP-сервером");
        return false;
    }
    try {
        const FtpReply reply = client.Command(std::string(word) + " " + wire);
        for (const int wanted : codes) {
            if (reply.code == wanted) {
                SessionRecord::Failed(session, {});
                return true;
            }
        }
        std::string failure =
            "FTP-сервер " + client.ServerName() + " " + what + ": " + reply.Printable();
        if (const std::string hint = folder ? LoginFolderHint(session, argument) : "";
            !hint.empty())
            failure += (failure.back() == '.' ? " " : ". ") + hint;
        SessionRecord::Failed(session, failure);
    } catch (const Error& e) {
        SessionRecord::Failed(session, e.what());
    }
    return false;
}

[[noreturn]] void ListingFailed(const FtpClient& client, const FtpReply& reply) {
    throw Error("FTP-сервер " + client.ServerName() +
                " не выдал список файлов: " + reply.Printable());
}

} // namespace

bool FtpConnect(FtpSession& session, const ProgramSettings& settings) {
    FtpClient& client = session.Client();
    if (client.IsOpen()) {
        // An earlier operation stopped without disconnecting. A connection lost here is
        // not caught: it ends the calling operation.
        client.Command("ABOR");
        FtpDisconnect(session);
    }
    SessionRecord::Clear(session);
    SessionRecord::SetLoginFolder(session, {});
    const std::optional<FtpAccount> account = AccountOf(settings);
    if (!account) {
        SessionRecord::Failed(session, "Адрес FTP-сервера, имя или пароль в установках "
                                       "нельзя передать серверу");
        return false;
    }
    try {
        LogIn(client, *account, ReadFtpOptions());
        const FtpReply folder = client.Command("PWD");
        if (folder.code == 257) {
            const auto path = platform::QuotedPath(folder);
            SessionRecord::SetLoginFolder(
                session, path ? platform::ToUtf8(*path, platform::CodePage::Windows1251) : "");
        }
        return true;
    } catch (const platform::UntrustedCertificateError& e) {
        SessionRecord::Untrusted(session, {e.Server(), e.Fingerprint(), e.Reason()});
        SessionRecord::Failed(session, e.what());
    } catch (const Error& e) {
        SessionRecord::Failed(session, e.what());
    }
    client.Close();
    return false;
}

bool FtpChangeDir(FtpSession& session, std::string_view path) {
    return CommandSucceeds(session, "CWD", path, {200, 250}, "не открыл папку " + std::string(path),
                           true);
}

bool FtpCreateDir(FtpSession& session, std::string_view parent, std::string_view path) {
    return FtpChangeDir(session, parent) &&
           CommandSucceeds(session, "MKD", path, {257}, "не создал папку " + std::string(path),
                           true) &&
           FtpChangeDir(session, path);
}

bool FtpDeleteFile(FtpSession& session, std::string_view name) {
    return CommandSucceeds(session, "DELE", name, {250}, "не удалил файл " + std::string(name));
}

bool FtpRenameFile(FtpSession& session, std::string_view from, std::string_view to) {
    // A new name the server cannot be given must not leave a rename half begun.
    if (Unsendable(session, to))
        return false;
    const std::string what = "не переименовал файл " + std::string(from) + " в " + std::string(to);
    return CommandSucceeds(session, "RNFR", from, {350}, what) &&
           CommandSucceeds(session, "RNTO", to, {250, 200}, what);
}

void FtpListFiles(FtpSession& session, std::vector<std::string>& list,
                  const FtpNameFilter& wanted) {
    list.clear();
    for (FtpFile& file : FtpListFilesWithSizes(session, wanted))
        list.push_back(std::move(file.name));
}

std::vector<FtpFile> FtpListFilesWithSizes(FtpSession& session, const FtpNameFilter& wanted) {
    std::vector<FtpFile> files;
    FtpClient& client = session.Client();
    if (!client.IsOpen())
        throw Error("Нет соединения с FTP-сервером");

    const FtpReply ascii = client.Command("TYPE A");
    if (ascii.code != 200)
        ListingFailed(client, ascii);
    std::string listing;
    const FtpReply listed = client.ReceiveData("NLST", [&](std::string_view piece) {
        if (listing.size() + piece.size() > kMaxListingBytes)
            throw Error("FTP-сервер " + client.ServerName() + ": слишком длинный список файлов");
        listing.append(piece);
    });
    const FtpReply binary = client.Command("TYPE I");
    // 450 is how some servers say that a folder has no files.
    if (listed.code != 226 && listed.code != 250 && listed.code != 450)
        ListingFailed(client, listed);
    if (binary.code != 200)
        ListingFailed(client, binary);

    for (size_t start = 0; start < listing.size();) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string_view name(listing.data() + start, end - start);
        start = end + 1;
        if (!name.empty() && name.back() == '\r')
            name.remove_suffix(1);
        // A name that cannot stand in a command line is no file of ours.
        if (name.empty() || name.find_first_of(std::string_view("\r\0", 2)) != name.npos)
            continue;
        std::string shown = platform::ToUtf8(name, platform::CodePage::Windows1251);
        if (wanted && !wanted(shown))
            continue;
        if (const auto size = platform::FileSize(client.Command("SIZE " + std::string(name))))
            files.push_back({std::move(shown), *size});
    }
    return files;
}

std::optional<std::string> FtpModifiedTime(FtpSession& session, std::string_view name) {
    FtpClient& client = session.Client();
    const auto wire = WireForm(name);
    if (!wire || !client.IsOpen())
        return std::nullopt;
    try {
        const FtpReply reply = client.Command("MDTM " + *wire);
        // "213 20261217153800", perhaps with fractions of a second after the 14 digits.
        const std::string text = reply.FirstLineText();
        if (reply.code != 213 || text.size() < 14 || text.find_first_not_of("0123456789") < 14)
            return std::nullopt;
        return text.substr(0, 14);
    } catch (const Error&) {
        return std::nullopt;
    }
}

void FtpKeepAlive(FtpSession& session) {
    FtpClient& client = session.Client();
    bool& keepingAlive = SessionRecord::KeepingAlive(session);
    if (keepingAlive || client.SinceLastCommand() < session.KeepAliveInterval() || !client.IsOpen())
        return;
    keepingAlive = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{keepingAlive}; // also when the tick of the wait throws
    try {
        const FtpReply reply = client.Command("NOOP");
        // Any other answer (502: no NOOP here) still shows a live session; 421 closes it.
        if (reply.code == 421) {
            client.Close();
            SessionRecord::Failed(session, "FTP-сервер " + client.ServerName() +
                                               " закрыл соединение: " + reply.Printable());
        }
    } catch (const Error& e) {
        SessionRecord::Failed(session, e.what()); // the client is closed already
    }
}

bool FtpReconnect(FtpSession& session, const ProgramSettings& settings, std::string_view folder) {
    if (session.IsConnected())
        return true;
    return FtpConnect(session, settings) && FtpChangeDir(session, folder);
}

void FtpDisconnect(FtpSession& session) {
    FtpClient& client = session.Client();
    if (!client.IsOpen())
        return;
    client.Send("QUIT"); // a connection lost here is not caught
    client.ReadReplyWithin(kQuitReplyWait);
    client.Close();
}

std::string RemoteFolder(const ProgramSettings& settings) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + temporary.
    std::string folder = "/";
    if (!settings.serverdir.empty())
        folder += StripTrailingBackslashes(settings.serverdir);
    return folder;
}

} // namespace kortel
