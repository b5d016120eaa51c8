#include "flows/SendSet.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/SetIndex.h"
#include "flows/ServerConnection.h"
#include "flows/SetCheck.h"
#include "flows/SetFiles.h"
#include "flows/TransferNames.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "remote/NameForms.h"
#include "remote/Transfers.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"

namespace kortel {

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Listed(const std::vector<std::string>& listed, const std::string& name) {
    return std::find(listed.begin(), listed.end(), name) != listed.end();
}

// Renames an uploaded partial file onto its name. A server that will not rename onto an
// existing name gets the old file deleted first.
bool PlaceOnServer(FtpSession& session, const std::vector<std::string>& listed,
                   const std::string& partial, const std::string& name) {
    if (FtpRenameFile(session, partial, name))
        return true;
    return Listed(listed, name) && FtpDeleteFile(session, name) &&
           FtpRenameFile(session, partial, name);
}

// A file of this set, or this configuration's file, still under its partial name.
bool IsLeftOver(const std::string& listedName, const std::string& setPrefix,
                const std::string& configurationServerName) {
    const auto complete = CompleteName(listedName);
    if (!complete)
        return false;
    const std::string local = LocalFormOfName(*complete);
    return *complete == configurationServerName || IsSetMember(local, setPrefix) ||
           IsSetIndexName(local, setPrefix);
}

struct Upload {
    std::string localName;
    std::string partial;
    std::string name;
};

// The members as the local index names them, when it opens with the password.
std::vector<IndexedMember> LocalIndexMembers(const std::string& workspaceFolder,
                                             const std::string& setPrefix,
                                             const std::string& password) {
    const auto text =
        ReadIndexFile(WithTrailingBackslash(workspaceFolder) + SetIndexName(setPrefix));
    if (!text)
        return {};
    ParsedSetIndex parsed = ParseSetIndex(*text, setPrefix, password);
    if (parsed.verdict != ParsedSetIndex::Verdict::Valid)
        return {};
    return std::move(parsed.index.members);
}

// The local members that the server holds already as they are here, so that they need not
// go up again: named by the server's index, which this password opens, with the size and
// digest of the local member; listed under the name Save gives it, with that size; and not
// written after that index was (an older installation that saves over the set leaves our
// index behind: its members are newer). Whatever the server does not say, or says
// otherwise, goes up. Reads the server's index; the session may be closed afterwards.
std::vector<std::string> MembersAlreadyThere(FtpSession& session,
                                             const std::vector<FtpFile>& listed,
                                             const std::vector<IndexedMember>& local,
                                             const std::string& setPrefix,
                                             const std::string& password) {
    const std::string indexName = ServerFormOfName(SetIndexName(setPrefix));
    const auto listedAs = [&](const std::string& name) -> const FtpFile* {
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [&](const FtpFile& file) { return file.name == name; });
        return found == listed.end() ? nullptr : &*found;
    };
    if (local.empty() || !listedAs(indexName))
        return {};
    const std::optional<std::string> indexTime = FtpModifiedTime(session, indexName);
    const std::optional<std::string> text =
        indexTime ? FtpFetchSmallFile(session, indexName, kMaxSetIndexSize) : std::nullopt;
    if (!text)
        return {};
    const ParsedSetIndex parsed = ParseSetIndex(*text, setPrefix, password);
    if (parsed.verdict != ParsedSetIndex::Verdict::Valid)
        return {};
    std::vector<std::string> there;
    for (const IndexedMember& member : local) {
        const std::vector<IndexedMember>& onServer = parsed.index.members;
        const std::string name = ServerFormOfName(member.name);
        const FtpFile* file = listedAs(name);
        if (!file || file->size != member.size ||
            std::find(onServer.begin(), onServer.end(), member) == onServer.end())
            continue;
        const std::optional<std::string> written = FtpModifiedTime(session, name);
        if (written && *written <= *indexTime)
            there.push_back(member.name);
    }
    return there;
}

} // namespace

SendResult SendSetToServer(FtpSession& session, const ProgramSettings& settings,
                           const std::string& workspaceFolder, const std::string& setPrefix,
                           const std::string& password, const std::string& configurationName,
                           UserInterface& ui, RunProgress* progress) {
    std::optional<RunProgress> ownProgress;
    if (!progress)
        progress = &ownProgress.emplace(ui);
    ServerConnection connection(session, ui);
    ui.ShowStatus("Соединение с сервером ");
    ui.ProcessMessages();
    connection.Connect(settings); // a failure shows up as the folder not entered
    const std::string folder = RemoteFolder(settings);
    if (!FtpChangeDir(session, folder) && !FtpCreateDir(session, "/", folder)) {
        connection.ReportFailure("Не могу соединится с сервером");
        return SendResult::Unreachable;
    }

    const std::string configurationServerName = ServerFormOfName(configurationName) + ".conf";
    // Only the names this Save may replace or must clear are asked for their size.
    const std::vector<FtpFile> listedFiles =
        FtpListFilesWithSizes(session, [&](std::string_view name) {
            const std::string local = LocalFormOfName(name);
            return name == configurationServerName || IsSetMember(local, setPrefix) ||
                   IsSetIndexName(local, setPrefix) ||
                   IsLeftOver(std::string(name), setPrefix, configurationServerName);
        });
    std::vector<std::string> listed;
    for (const FtpFile& file : listedFiles)
        listed.push_back(file.name);
    for (const std::string& name : listed)
        if (IsSafeFileName(LocalFormOfName(name)) &&
            IsLeftOver(name, setPrefix, configurationServerName))
            FtpDeleteFile(session, name);

    const std::vector<std::string> alreadyThere = MembersAlreadyThere(
        session, listedFiles, LocalIndexMembers(workspaceFolder, setPrefix, password), setPrefix,
        password);
    if (!FtpReconnect(session, settings, folder)) {
        connection.ReportFailure("Не могу соединится с сервером");
        return SendResult::Unreachable;
    }

    // The index goes last, so that it names only members that are there before it is.
    std::vector<std::string> members = LocalSetMembers(workspaceFolder, setPrefix);
    const std::string indexPath = WithTrailingBackslash(workspaceFolder) + SetIndexName(setPrefix);
    if (platform::FileExists(indexPath))
        members.push_back(indexPath);
    const auto alreadySent = [&](const std::string& member) {
        return std::find(alreadyThere.begin(), alreadyThere.end(), BaseName(member)) !=
               alreadyThere.end();
    };
    std::uint64_t bytes = 0;
    for (const std::string& member : members)
        if (!alreadySent(member))
            bytes += LocalFileBytes(member);
    progress->BeginPhase(bytes, 0);
    std::vector<std::string> newNames; // the server names of every member of the new set
    std::vector<Upload> uploaded;
    bool allSent = true;
    for (size_t i = 0; i < members.size(); ++i) {
        Upload upload;
        upload.localName = BaseName(members[i]);
        upload.name = ServerFormOfName(upload.localName);
        upload.partial = PartialName(upload.name);
        newNames.push_back(upload.name);
        if (alreadySent(members[i]))
            continue;
        progress->BeginTransfer("Сохранение файла " + upload.localName + " на сервере",
                                LocalFileBytes(members[i]));
        ui.ProcessMessages();
        std::string failure;
        if (!FtpUploadFile(session, members[i], upload.partial, &failure, progress->Sink())) {
            // One refused upload ends the sending: the set cannot be replaced anyway.
            ui.Message("Ошибка сохранения файла в интернете " + upload.localName +
                       (failure.empty() ? "" : "\n" + failure));
            allSent = false;
            break;
        }
        uploaded.push_back(std::move(upload));
    }
    const std::string configurationPartial = PartialName(configurationServerName);
    const bool configurationSent =
        allSent && FtpUploadFile(session, ConfigurationFilePath(workspaceFolder, configurationName),
                                 configurationPartial);

    // A connection lost during the uploads: the renames, or the clearing, need a session.
    if (!FtpReconnect(session, settings, folder)) {
        connection.ReportFailure("Набор на сервере не заменён: сервер закрыл соединение");
        return SendResult::NotReplaced;
    }
    if (!allSent) {
        for (const Upload& upload : uploaded)
            FtpDeleteFile(session, upload.partial);
        if (configurationSent)
            FtpDeleteFile(session, configurationPartial);
        FtpDisconnect(session);
        ui.Message("Набор на сервере не заменён: не все файлы удалось сохранить");
        return SendResult::NotReplaced;
    }

    // In order, the index last; after a failure nothing more takes its name, so that the
    // index on the server never names a member that is not there. The members left where
    // they are match both the old index and the new one.
    bool allPlaced = true;
    for (const Upload& upload : uploaded) {
        if (!allPlaced) {
            FtpDeleteFile(session, upload.partial);
            continue;
        }
        if (!PlaceOnServer(session, listed, upload.partial, upload.name)) {
            FtpDeleteFile(session, upload.partial);
            ui.Message("Ошибка сохранения файла в интернете " + upload.localName);
            allPlaced = false;
        }
    }
    if (configurationSent && (!allPlaced || !PlaceOnServer(session, listed, configurationPartial,
                                                           configurationServerName)))
        FtpDeleteFile(session, configurationPartial);

    // The members the set no longer has (a drive key dropped from the configuration, a name
    // an older installation stored unescaped). A name that differs from a new one only in
    // letter case is left alone: on a server that ignores case it is the new file.
    if (allPlaced) {
        for (const std::string& name : listed) {
            const std::string local = LocalFormOfName(name);
            if (!IsSafeFileName(local) || !IsSetMember(local, setPrefix))
                continue;
            const std::string folded = platform::FoldCase(name);
            const bool isNew =
                std::any_of(newNames.begin(), newNames.end(), [&](const std::string& newName) {
                    return platform::FoldCase(newName) == folded;
                });
            if (!isNew)
                FtpDeleteFile(session, name);
        }
    }
    FtpDisconnect(session);
    return allPlaced ? SendResult::Replaced : SendResult::NotReplaced;
}

} // namespace kortel
