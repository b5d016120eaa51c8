#include "flows/FetchSet.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

#include "archive/ArchiveSet.h"
#include "archive/FolderOps.h"
#include "archive/SetIndex.h"
#include "flows/KnownDigests.h"
#include "flows/ServerConnection.h"
#include "flows/SetCheck.h"
#include "flows/SetFiles.h"
#include "flows/TransferNames.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ReplacingFile.h"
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

namespace {

// The index among the names a server listed: the one whose local form is the set's index
// name, the form Save writes preferred.
std::optional<ListedMember> ListedIndex(const std::vector<std::string>& listed,
                                        const std::string& setPrefix) {
    std::optional<ListedMember> found;
    for (const std::string& name : listed) {
        ListedMember member{name, LocalFormOfName(name)};
        if (!IsSafeFileName(member.localName) || !IsSetIndexName(member.localName, setPrefix))
            continue;
        if (!found || name == ServerFormOfName(SetIndexName(setPrefix)))
            found = std::move(member);
    }
    return found;
}

// The partial files of a fetch, removed unless the fetch takes them into the set.
class FetchedFiles {
public:
    FetchedFiles(const std::string& workspaceFolder, const std::string& setPrefix)
        : workspace_(workspaceFolder), setPrefix_(setPrefix) {}
    ~FetchedFiles() {
        if (!kept_)
            DeleteLocalSetPartials(workspace_, setPrefix_);
    }
    FetchedFiles(const FetchedFiles&) = delete;
    FetchedFiles& operator=(const FetchedFiles&) = delete;
    void Keep() { kept_ = true; }

private:
    std::string workspace_;
    std::string setPrefix_;
    bool kept_ = false;
};

} // namespace

bool FetchSetFromServer(FtpSession& session, const ProgramSettings& settings,
                        const std::string& workspaceFolder, const std::string& setPrefix,
                        const std::string& password, ChangedSetChoice changedSet, UserInterface& ui,
                        RunProgress* progress) {
    static const std::string kOnServer = "на сервере";
    std::optional<RunProgress> ownProgress;
    if (!progress)
        progress = &ownProgress.emplace(ui);
    ServerConnection connection(session, ui);
    RemoveLeftovers(workspaceFolder, setPrefix); // left by a run that was cut off
    ui.ShowStatus("Соеденяюсь с сервером ");
    ui.ProcessMessages();
    connection.Connect(settings); // a failure shows up as the folder not entered
    if (!FtpChangeDir(session, RemoteFolder(settings))) {
        connection.ReportFailure(kNoSetOnServer);
        return false;
    }
    // Only the set's own names are asked for their size.
    std::vector<std::string> listed;
    std::map<std::string, std::uint64_t> listedSizes; // for the progress bar
    for (FtpFile& file : FtpListFilesWithSizes(session, [&](std::string_view name) {
             const std::string local = LocalFormOfName(name);
             return IsSetMember(local, setPrefix) || IsSetIndexName(local, setPrefix);
         })) {
        listedSizes[file.name] = file.size;
        listed.push_back(std::move(file.name));
    }
    const std::vector<ListedMember> members = ChooseListedMembers(listed, setPrefix);
    const std::optional<ListedMember> indexListed = ListedIndex(listed, setPrefix);
    if (members.empty() && !indexListed) {
        FtpDisconnect(session);
        ui.Message(kNoSetOnServer);
        return false;
    }
    FetchedFiles fetched(workspaceFolder, setPrefix);
    const std::string indexName = SetIndexName(setPrefix);
    const auto failed = [&](const std::string& name, const std::string& failure) {
        FtpDisconnect(session);
        ui.Message("Не удалось скачать с сервера: " + name +
                   (failure.empty() ? "" : "\n" + failure) + "\n" + kFilesUnchanged);
        return false;
    };

    // The index first: a password that does not open it, or a set whose index is gone
    // although this computer had one, stops the run before a member is fetched.
    std::optional<SetIndex> index;
    std::string indexText;
    if (indexListed) {
        ui.ShowStatus("Копирую файл " + indexName);
        ui.ProcessMessages();
        std::string failure;
        std::optional<std::string> text =
            FtpFetchSmallFile(session, indexListed->serverName, kMaxSetIndexSize, &failure);
        if (!text)
            return failed(indexName, failure);
        ParsedSetIndex parsed = ParseSetIndex(*text, setPrefix, password);
        if (parsed.verdict == ParsedSetIndex::Verdict::WrongPassword) {
            FtpDisconnect(session);
            ui.Message(WrongIndexPasswordMessage(kOnServer));
            return false;
        }
        if (parsed.verdict == ParsedSetIndex::Verdict::Malformed) {
            FtpDisconnect(session);
            ui.Message(ChangedSetMessage({indexName + " (" + parsed.problem + ")"}, kOnServer));
            return false;
        }
        index = std::move(parsed.index);
        indexText = std::move(*text);
    } else if (HasSeenIndexedSet(setPrefix)) {
        FtpDisconnect(session);
        ui.Message(ChangedSetMessage({indexName + " (нет описи набора)"}, kOnServer));
        return false;
    }

    // A member that this computer holds already as the server's index names it stays: the
    // set here must be whole by its own index, and the member's own size and digest must be
    // the ones the server's index gives. Every other member is fetched.
    std::vector<IndexedMember> here;
    if (index)
        here = CheckedLocalMembers(workspaceFolder, setPrefix, password, ui)
                   .value_or(std::vector<IndexedMember>{});
    const auto keptHere = [&](const ListedMember& member) -> const IndexedMember* {
        const auto local = std::find_if(here.begin(), here.end(), [&](const IndexedMember& m) {
            return m.name == member.localName;
        });
        if (local == here.end() ||
            std::find(index->members.begin(), index->members.end(), *local) == index->members.end())
            return nullptr;
        return &*local;
    };

    // The fetched files reach the disk together, before any of them replaces anything.
    const auto hostWorkspace = platform::HostPath(workspaceFolder);
    if (!hostWorkspace)
        throw Error("Путь " + workspaceFolder + " недоступен на этом компьютере");
    platform::DiskSyncBatch toDisk(*hostWorkspace);
    std::uint64_t bytes = 0;
    for (const ListedMember& member : members)
        if (!index || !keptHere(member))
            bytes += listedSizes[member.serverName];
    progress->BeginPhase(bytes, ownProgress ? 0 : bytes);
    ui.ProcessMessages();
    std::vector<IndexedMember> facts(members.size());
    std::vector<bool> fetchedMember(members.size(), false);
    std::vector<SetFile> partials;
    // The first download that fails ends the fetching: the set could not be taken anyway.
    for (size_t i = 0; i < members.size(); ++i) {
        if (const IndexedMember* local = index ? keptHere(members[i]) : nullptr) {
            facts[i] = *local;
            continue;
        }
        progress->BeginTransfer("Копирую файл " + members[i].localName,
                                listedSizes[members[i].serverName]);
        ui.ProcessMessages();
        std::string failure;
        const std::string partial = workspaceFolder + PartialName(members[i].localName);
        if (!FtpDownloadFile(session, members[i].serverName, partial, &failure, &toDisk,
                             progress->Sink()))
            return failed(members[i].localName, failure);
        fetchedMember[i] = true;
        partials.push_back({members[i].localName, partial});
    }
    FtpDisconnect(session);

    // Every member as the index names it, before anything here is replaced.
    bool freshIndex = false; // the set is taken although it differs: its index is made anew
    if (index) {
        const std::vector<IndexedMember> fetchedFacts = MemberFacts(partials, ui);
        for (size_t i = 0, next = 0; i < members.size(); ++i)
            if (fetchedMember[i])
                facts[i] = fetchedFacts[next++];
        const std::vector<std::string> differing = DifferingMembers(*index, facts);
        if (!differing.empty()) {
            if (!TakeChangedSet(differing, kOnServer, changedSet, ui))
                return false;
            freshIndex = true;
        }
        if (!freshIndex) {
            const auto indexPartial = platform::HostPath(workspaceFolder + PartialName(indexName));
            if (!indexPartial)
                throw Error("Путь " + workspaceFolder + " недоступен на этом компьютере");
            platform::ReplacingFile indexFile(*indexPartial, &toDisk);
            indexFile.Write(indexText);
            indexFile.Commit();
        }
    }
    toDisk.Flush([&ui] { ui.ProcessMessages(); });

    // Each new member replaces the old one in one step; then the members the server no
    // longer has (or that are spelled otherwise) go, and the index takes its place last.
    for (size_t i = 0; i < members.size(); ++i)
        if (fetchedMember[i])
            RenameInWorkspace(workspaceFolder, PartialName(members[i].localName),
                              members[i].localName);
    for (const std::string& file : LocalSetMembers(workspaceFolder, setPrefix)) {
        const std::string name = file.substr(file.find_last_of('\\') + 1);
        if (std::none_of(members.begin(), members.end(),
                         [&](const ListedMember& member) { return member.localName == name; }))
            DeleteFileForced(file);
    }
    const std::string localIndex = workspaceFolder + indexName;
    if (!index) {
        DeleteFileForced(localIndex); // an older installation's set: no index describes it
    } else if (freshIndex) {
        SetIndex taken;
        taken.generation = NewGeneration();
        taken.members = facts;
        WriteIndexFile(localIndex, FormatSetIndex(taken, password));
        RememberIndexedSet(setPrefix, taken.generation);
    } else {
        RenameInWorkspace(workspaceFolder, PartialName(indexName), indexName);
        RememberIndexedSet(setPrefix, index->generation);
    }
    if (index) {
        KnownDigests known(workspaceFolder, setPrefix);
        known.RememberPlaced(facts);
        known.Store();
    }
    fetched.Keep();
    DeleteLocalSetPartials(workspaceFolder, setPrefix);
    return true;
}

} // namespace kortel
