#include "flows/UpdateCheck.h"

#include <charconv>
#include <vector>

#include "flows/PrivateFolder.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/Socket.h"
#include "platform/UrlTransfer.h"
#include "settings/LineFile.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"
#include "sys/CopyFile.h"
#include "sys/SpecialFolders.h"

namespace kortel {

namespace {

using platform::StoreRoot;

std::string StoreText(std::string_view name) {
    return TrimText(platform::ReadStoreLine(StoreRoot::Machine, kUpdateKey, name).value_or(""));
}

// "http://host[:port]/kortel/download/<file>" for a server value "host" or "host:port", the
// same over https for one that begins with "https://" ("http://" may be written too, and a
// final "/" is let through). Nothing when the rest is no plain host or host:port, so that
// the value cannot bring a login, a path or a query into the URL.
std::optional<std::string> UpdateUrl(std::string server, const std::string& file) {
    std::string scheme = "http";
    for (const std::string_view prefix : {"http://", "https://"}) {
        if (server.size() >= prefix.size() &&
            UpperText(server.substr(0, prefix.size())) == UpperText(std::string(prefix))) {
            scheme = prefix.substr(0, prefix.size() - 3);
            server.erase(0, prefix.size());
            break;
        }
    }
    if (!server.empty() && server.back() == '/')
        server.pop_back();
    for (const char c : server)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == '@' || c == '?' ||
            c == '#' || c == '%')
            return std::nullopt;
    const auto hostPort = platform::ParseHostPort(server, scheme == "https" ? 443 : 80);
    if (!hostPort)
        return std::nullopt;
    return scheme + "://" + platform::UrlAuthority(*hostPort) + "/kortel/download/" + file;
}

// Fetches one of the server's small files into a file (logical path), leaving an existing
// one as it was when the fetch fails or the answer is larger than the files ever are.
void FetchUpdateFile(const std::string& url, const std::string& path) {
    if (const auto host = platform::HostPath(path))
        platform::HttpDownloadToFile(url, *host, kLargestUpdateFile);
}

// What a version file says: its last "version" line, and its "strob" values in order.
struct VersionFile {
    bool hasVersion = false;
    std::optional<double> version;
    std::vector<std::string> cutOffs;
};

VersionFile ReadVersionFile(const std::string& path) {
    VersionFile file;
    for (const std::string& line : ReadLineFile(path)) {
        const std::string key = WordAt(1, line);
        if (key == "version") {
            file.hasVersion = true;
            file.version = ReadDecimal(WordAt(2, line));
        } else if (key == "strob") {
            file.cutOffs.push_back(WordAt(2, line));
        }
    }
    return file;
}

// The stored cut-off is above this version.
bool CutOff() {
    const auto value = ReadDecimal(StoreText("strob"));
    return value && *value > kProgramVersion;
}

} // namespace

std::string UpdateServer() {
    return StoreText("UpdateServer");
}

std::string AuthorPage() {
    return StoreText("AuthorPage");
}

std::string AuthorEmail() {
    return StoreText("AuthorEmail");
}

std::optional<double> ReadDecimal(std::string_view text) {
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        ++pos;
    const size_t digits = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    if (pos == digits)
        return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
        const size_t fraction = ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == fraction)
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    // from_chars takes no "+" and never looks at the locale.
    const size_t start = text[0] == '+' ? 1 : 0;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool CheckForUpdate(AppState& state, UserInterface& ui) {
    if (CutOff()) {
        ui.Message("Программа требует обновления и работать больше не будет");
        ui.EndProgram();
        return false;
    }
    ui.ShowStatus("Проверяю есть ли новая версия ");
    ui.ProcessMessages();

    const std::string server = UpdateServer();
    if (server.empty())
        return true;
    const auto versionUrl = UpdateUrl(server, "version.txt");
    const auto whatsNewUrl = UpdateUrl(server, "watsnew.txt");
    // The version file is fetched where nobody else can put a file or a link.
    const PrivateFolder temp(GetWorkTempFolder(), "kortel-update-");
    if (!versionUrl || !whatsNewUrl || temp.Folder().empty())
        return true;

    const std::string fetched = temp.Folder() + "version.ini";
    FetchUpdateFile(*versionUrl, fetched);
    if (!platform::FileExists(fetched))
        return true;
    const VersionFile serverFile = ReadVersionFile(fetched);
    for (const std::string& cutOff : serverFile.cutOffs)
        if (!platform::WriteStoreValue(StoreRoot::Machine, kUpdateKey, "strob", cutOff))
            throw Error("Не удаётся записать значение strob в хранилище настроек");

    const std::string record = ProgramFolder() + "version.ini";
    std::optional<double> recorded = 0.0;
    if (platform::FileExists(record)) {
        const VersionFile recordFile = ReadVersionFile(record);
        if (recordFile.hasVersion)
            recorded = recordFile.version;
    }
    const std::optional<double> newest = serverFile.version;
    if (!newest || *newest <= kProgramVersion || (recorded && *recorded == *newest))
        return true;

    ui.Message("Вышла новая версия программы");
    CopyFileWithDate(fetched, record);
    const std::string whatsNew = ProgramFolder() + "watsnew.txt";
    FetchUpdateFile(*whatsNewUrl, whatsNew);
    if (platform::FileExists(whatsNew)) {
        state.whatsNew = ReadLineFile(whatsNew);
        state.Changed(kWhatsNewPart);
    }
    return true;
}

} // namespace kortel
