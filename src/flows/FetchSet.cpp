#include "flows/FetchSet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "archive/ArchiveSet.h"
#include "archive/FolderOps.h"
#include "flows/ServerConnection.h"
#include "flows/SetFiles.h"
#include "flows/TransferNames.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "remote/NameForms.h"
#include "remote/Transfers.h"

namespace kortel {

namespace {

constexpr char kNoSetOnServer[] = "Не могу соединится с сервером или там нет файлов (err100)";

// The member name after the set prefix spelled as Save writes it ("DirMyDoc.zip",
// "DirAll_" + key + ".zip", ...), with the prefix spelled as the session spells it.
bool SpelledAsSaved(const std::string& localName, const std::string& setPrefix) {
    if (localName.compare(0, setPrefix.size(), setPrefix) != 0)
        return false;
    const std::string_view rest = std::string_view(localName).substr(setPrefix.size());
    for (std::string_view fixed :
         {"DirMyDoc.zip", "FilesMyDoc.zip", "DirAll.ini", "FilesAll.ini", "Files.ini"})
        if (rest == fixed)
            return true;
    const bool zip = rest.size() > 4 && rest.substr(rest.size() - 4) == ".zip";
    for (std::string_view keyed : {"DirAll_", "FilesAll_", "Files_"})
        if (zip && rest.substr(0, keyed.size()) == keyed)
            return true;
    return false;
}

int Preference(const ListedMember& member, const std::string& setPrefix) {
    return (member.serverName == ServerFormOfName(member.localName) ? 2 : 0) +
           (SpelledAsSaved(member.localName, setPrefix) ? 1 : 0);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Renames a file of the workspace folder onto another name there, replacing a file of
// exactly that name (never one that is only spelled alike in another letter case).
void RenameInWorkspace(const std::string& workspaceFolder, const std::string& from,
                       const std::string& to) {
    const auto folder = platform::HostPath(workspaceFolder);
    std::string base = folder.value_or("");
    if (base.empty() || base.back() != '/')
        base += '/';
    if (!folder || std::rename((base + from).c_str(), (base + to).c_str()) != 0)
        throw Error(
            SystemErrorText("Не удаётся переименовать " + workspaceFolder + from + " в " + to,
                            errno ? errno : ENOENT));
}

} // namespace

std::vector<ListedMember> ChooseListedMembers(const std::vector<std::string>& listed,
                                              const std::string& setPrefix) {
    std::vector<ListedMember> chosen;
    for (const std::string& name : listed) {
        ListedMember member{name, LocalFormOfName(name)};
        if (!IsSafeFileName(member.localName) || !IsSetMember(member.localName, setPrefix))
            continue;
        const std::string folded = platform::FoldCase(member.localName);
        bool known = false;
        for (ListedMember& earlier : chosen) {
            if (platform::FoldCase(earlier.localName) != folded)
                continue;
            known = true;
            if (Preference(member, setPrefix) > Preference(earlier, setPrefix))
                earlier = member;
            break;
        }
        if (!known)
            chosen.push_back(std::move(member));
    }
    return chosen;
}

bool FetchSetFromServer(FtpSession& session, const ProgramSettings& settings,
                        const std::string& workspaceFolder, const std::string& setPrefix,
                        UserInterface& ui) {
    ServerConnection connection(session, ui);
    const TransferTick& tick = connection.Tick();
    DeleteLocalSetPartials(workspaceFolder, setPrefix); // left by a run that was cut off
    ui.ShowStatus("Соеденяюсь с сервером ");
    ui.ProcessMessages();
    connection.Connect(settings); // a failure shows up as the folder not entered
    if (!FtpChangeDir(session, RemoteFolder(settings))) {
        connection.ReportFailure(kNoSetOnServer);
        return false;
    }
    std::vector<std::string> listed;
    FtpListFiles(session, listed);
    const std::vector<ListedMember> members = ChooseListedMembers(listed, setPrefix);
    if (members.empty()) {
        FtpDisconnect(session);
        ui.Message(kNoSetOnServer);
        return false;
    }

    ui.SetProgressRange(static_cast<int>(members.size()) + 1);
    ui.SetProgressPosition(0);
    ui.ProcessMessages();
    std::vector<std::string> failed;
    for (size_t i = 0; i < members.size(); ++i) {
        ui.SetProgressPosition(static_cast<int>(i));
        ui.ShowStatus("Копирую файл " + members[i].localName);
        ui.ProcessMessages();
        if (!DownloadFile(settings, members[i].serverName,
                          workspaceFolder + PartialName(members[i].localName), tick))
            failed.push_back(members[i].localName);
    }
    FtpDisconnect(session);

    if (!failed.empty()) {
        DeleteLocalSetPartials(workspaceFolder, setPrefix);
        ui.Message("Не удалось скачать с сервера: " + Joined(failed) +
                   "\nФайлы на этом компьютере не изменены");
        return false;
    }
    // Each new member replaces the old one in one step; then the members the server no
    // longer has (or that are spelled otherwise) go.
    for (const ListedMember& member : members)
        RenameInWorkspace(workspaceFolder, PartialName(member.localName), member.localName);
    for (const std::string& file : LocalSetMembers(workspaceFolder, setPrefix)) {
        const std::string name = file.substr(file.find_last_of('\\') + 1);
        if (std::none_of(members.begin(), members.end(),
                         [&](const ListedMember& member) { return member.localName == name; }))
            DeleteFileForced(file);
    }
    return true;
}

} // namespace kortel
