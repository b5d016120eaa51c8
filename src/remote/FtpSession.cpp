#include "remote/FtpSession.h"

#include <initializer_list>
#include <optional>

#include "platform/CodePage.h"
#include "platform/Error.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

using platform::FtpClient;
using platform::FtpReply;

// A listing larger than this is no folder of ours; it ends the listing instead of the memory.
constexpr size_t kMaxListingBytes = 64u * 1024 * 1024;

// The bytes of a text as the server gets them.
std::optional<std::string> WireForm(std::string_view text) {
    return platform::FromUtf8(text, platform::CodePage::Windows1251);
}

// Sends the command word and its argument; true when the reply code is one of `codes`.
// Every failure, a lost connection included, is false.
bool CommandSucceeds(FtpSession& session, std::string_view word, std::string_view argument,
                     std::initializer_list<int> codes) {
    FtpClient& client = session.Client();
    const auto wire = WireForm(argument);
    if (!wire || !client.IsOpen())
        return false;
    try {
        const int code = client.Command(std::string(word) + " " + *wire).code;
        for (const int wanted : codes) {
            if (code == wanted)
                return true;
        }
    } catch (const Error&) {
    }
    return false;
}

// True when a SIZE reply's text is a size: digits, perhaps between blanks.
bool IsSizeText(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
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
    const auto server = platform::ParseHostPort(settings.server, 21);
    const auto user = WireForm(settings.login);
    const auto password = WireForm(settings.paswd);
    if (!server || !user || !password)
        return false;
    try {
        const FtpReply greeting = client.Connect(server->host, server->port);
        if (greeting.code == 220 && client.Login(*user, *password) &&
            client.Command("TYPE I").code == 200)
            return true;
    } catch (const Error&) {
    }
    client.Close();
    return false;
}

bool FtpChangeDir(FtpSession& session, std::string_view path) {
    return CommandSucceeds(session, "CWD", path, {200, 250});
}

bool FtpCreateDir(FtpSession& session, std::string_view parent, std::string_view path) {
    return FtpChangeDir(session, parent) && CommandSucceeds(session, "MKD", path, {257}) &&
           FtpChangeDir(session, path);
}

bool FtpDeleteFile(FtpSession& session, std::string_view name) {
    return CommandSucceeds(session, "DELE", name, {250});
}

bool FtpRenameFile(FtpSession& session, std::string_view from, std::string_view to) {
    // A new name the server cannot be given must not leave a rename half begun.
    if (!WireForm(to))
        return false;
    return CommandSucceeds(session, "RNFR", from, {350}) &&
           CommandSucceeds(session, "RNTO", to, {250, 200});
}

void FtpListFiles(FtpSession& session, std::vector<std::string>& list) {
    list.clear();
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
        const FtpReply size = client.Command("SIZE " + std::string(name));
        if (size.code == 213 && IsSizeText(size.FirstLineText()))
            list.push_back(platform::ToUtf8(name, platform::CodePage::Windows1251));
    }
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
