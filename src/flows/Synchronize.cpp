#include "flows/Synchronize.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveScan.h"
#include "archive/ArchiveSet.h"
#include "archive/FolderOps.h"
#include "archive/OrderedWork.h"
#include "archive/RestoreTarget.h"
#include "archive/ZipReader.h"
#include "flows/FetchSet.h"
#include "flows/FolderDeletion.h"
#include "flows/LaunchConfirmation.h"
#include "flows/NewerQuestion.h"
#include "flows/RememberedArchivePassword.h"
#include "flows/RestoreRoom.h"
#include "flows/RestoreRules.h"
#include "flows/RestoredRecords.h"
#include "flows/RunProgress.h"
#include "flows/SetCheck.h"
#include "flows/SetFiles.h"
#include "flows/SynchronizeOptions.h"
#include "flows/UndoRecorder.h"
#include "flows/UndoRuns.h"
#include "flows/UpdateCheck.h"
#include "platform/Paths.h"
#include "settings/SettingsFiles.h"
#include "sys/Shell.h"
#include "sys/SpecialFolders.h"

namespace kortel {

namespace {

// A manifest line is one drive letter, so that it names an archive of the set and a drive.
bool IsDriveKeyLine(const std::string& line) {
    return line.size() == 1 &&
           ((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z'));
}

// One archive of the set as this run means to unpack it.
struct PlannedArchive {
    ArchiveSet kind = ArchiveSet::DirMyDoc;
    std::string key;
    std::string name;          // "DirAll_C.zip"
    std::string path;          // logical
    std::string restoreFolder; // logical
    std::vector<ScannedEntry> entries;
    bool unpack = false; // named by the configuration, present, mapped and whole
};

// The files a run did not restore, and why: grouped by archive and reason, with the first
// few names of each group.
class NotRestored {
public:
    void Add(const std::string& archive, const std::string& reason, const std::string& name) {
        Group& group = groups_[{archive, reason}];
        if (group.names.size() < kNamesShown)
            group.names.push_back(name);
        ++group.count;
        ++count_;
    }
    void AddCount(const std::string& archive, const std::string& reason, int count) {
        if (count <= 0)
            return;
        groups_[{archive, reason}].count += count;
        count_ += count;
    }
    bool Empty() const { return count_ == 0; }
    // The lines of the final message, or "" when every entry was restored.
    std::string Lines() const {
        if (count_ == 0)
            return "";
        std::string text = "\nНе восстановлено файлов: " + std::to_string(count_);
        for (const auto& [key, group] : groups_) {
            text += "\n" + key.first + ": " + std::to_string(group.count) + " — " + key.second;
            for (const std::string& name : group.names)
                text += "\n    " + name;
            if (group.count > static_cast<int>(group.names.size()) && !group.names.empty())
                text += "\n    …";
        }
        return text;
    }

private:
    static constexpr std::size_t kNamesShown = 5;
    struct Group {
        int count = 0;
        std::vector<std::string> names;
    };
    std::map<std::pair<std::string, std::string>, Group> groups_;
    int count_ = 0;
};

int FileEntries(const std::vector<ScannedEntry>& entries) {
    int count = 0;
    for (const ScannedEntry& entry : entries)
        count += entry.directory ? 0 : 1;
    return count;
}

} // namespace

CommandOutcome Synchronize(AppState& state, UserInterface& ui, const SynchronizeRequest& request) {
    LongCommand command(state, ui);
    if (!command.Started())
        return CommandOutcome::Failed;
    if (!CheckForUpdate(state, ui))
        return CommandOutcome::Failed;

    const Session session = state.session;
    const Configuration configuration = state.configuration;
    const ProgramSettings settings = state.settings;
    const bool fromServer = state.startFlags.kortel;

    const std::string workspace = WorkspaceFolder(settings);
    const std::string setPrefix = SetPrefix(session.ConfigurationName, session.UserName);
    const std::string localPrefix = LocalSetPrefix(workspace, setPrefix);

    // One bar for the run: the downloads, then the unpacking.
    RunProgress progress(ui);
    if (fromServer) {
        // Without a workspace folder the downloads would land in whatever folder is current.
        if (workspace.empty()) {
            ui.Message("Не указан путь сохранения на локальном компьютере");
            return CommandOutcome::Failed;
        }
        CreateFolderPath(workspace);
        if (!FetchSetFromServer(*state.ftp, settings, workspace, setPrefix, session.Password,
                                request.changedSet, ui, &progress))
            return CommandOutcome::Failed;
    } else if (!workspace.empty()) {
        RemoveLeftovers(workspace, setPrefix);
        if (!CheckLocalSet(workspace, setPrefix, session.Password, request.changedSet, ui))
            return CommandOutcome::Failed;
    }

    // What the set holds, checked before anything is deleted or unpacked.
    const std::string myDocuments = GetMyDocumentsFolder();
    std::vector<PlannedArchive> plan;
    for (const ArchiveSet kind : {ArchiveSet::DirMyDoc, ArchiveSet::FilesMyDoc}) {
        const std::string name = ArchiveMemberName(kind);
        if (platform::FileExists(localPrefix + name))
            plan.push_back({kind, "", name, localPrefix + name, myDocuments, {}, false});
    }
    if (!plan.empty() && myDocuments.empty()) {
        ui.Message(kNoMyDocumentsMessage);
        return CommandOutcome::Failed;
    }
    for (const ArchiveSet kind : {ArchiveSet::DirAll, ArchiveSet::FilesAll, ArchiveSet::Files}) {
        const std::string manifest = localPrefix + *ManifestMemberName(kind);
        if (!platform::FileExists(manifest))
            continue;
        const std::vector<std::string> keys = ReadManifest(manifest);
        for (const std::string& line : keys) {
            if (!IsDriveKeyLine(line)) {
                ui.Message("Неверная строка в файле " + manifest + ": " + line);
                return CommandOutcome::Failed;
            }
        }
        for (const std::string& key : keys) {
            const std::string name = ArchiveMemberName(kind, key);
            plan.push_back({kind, key, name, localPrefix + name, key + ":\\", {}, false});
        }
    }

    // Each archive looked at before anything is written: what the configuration names,
    // what is there, what this computer maps, whether its entries are laid out whole.
    const RestoreRules rules(configuration, myDocuments, !session.Password.empty());
    std::vector<std::string> failures;
    NotRestored notRestored;
    // An archive of tens of thousands of entries takes a second or two to look through.
    zip::KeepAlive keepAlive([&ui] { ui.ProcessMessages(); });
    for (PlannedArchive& archive : plan) {
        const std::optional<std::string> refusal = rules.ArchiveRefusal(archive.kind, archive.key);
        const bool present = platform::FileExists(archive.path);
        if (!present && !refusal) {
            failures.push_back(archive.name + ": архив не найден");
            continue;
        }
        if (!present)
            continue; // it would not be unpacked anyway
        if (!refusal && !platform::HostPath(archive.restoreFolder)) {
            failures.push_back(archive.name + ": диск " + archive.key +
                               ": не подключён на этом компьютере");
            continue;
        }
        try {
            archive.entries = ScanArchive(archive.path, [&keepAlive] { keepAlive.Beat(); });
        } catch (const zip::ZipDataError& error) {
            failures.push_back(archive.name + ": " + error.what());
            continue;
        }
        if (refusal) {
            notRestored.AddCount(archive.name, *refusal, FileEntries(archive.entries));
            continue;
        }
        archive.unpack = true;
    }

    const SynchronizeOptions options = ReadSynchronizeOptions();
    RestoreRoom room(options.backups);
    std::vector<ArchiveTarget> targets;
    std::uint64_t bytes = 0; // to unpack, and to read through before folders are deleted
    for (const PlannedArchive& archive : plan) {
        if (!archive.unpack)
            continue;
        targets.push_back({archive.path, archive.restoreFolder});
        for (const ScannedEntry& entry : archive.entries) {
            if (archive.kind == ArchiveSet::DirMyDoc && configuration.dirdel && !entry.directory)
                bytes += entry.size;
            const auto parts = RestoreParts(entry.name);
            if (entry.directory || !parts ||
                rules.EntryRefusal(archive.kind, archive.key, *parts, entry.encrypted))
                continue;
            room.Add(archive.restoreFolder, *parts, entry.size);
            bytes += entry.size;
            keepAlive.Beat();
        }
    }
    if (const auto shortage = room.Shortage()) {
        ui.Message(*shortage + "\n" + kFilesUnchanged);
        return CommandOutcome::Failed;
    }
    if (options.askBeforeNewer && !AcceptReplacingNewerFiles(targets, ui))
        return CommandOutcome::Failed;
    // What this run replaces, deletes and makes, so that it can be undone.
    std::unique_ptr<UndoRecorder> backup;
    if (options.backups && !targets.empty())
        backup = UndoRecorder::Start(PackedFolders(configuration, myDocuments), ui);

    progress.BeginPhase(bytes, 0);
    RememberedArchivePassword typed(ui);
    // What the last Synchronize restored: files still as it left them are not read again.
    zip::RestoredFiles restored = ReadRestoredRecord(workspace, setPrefix);
    for (const PlannedArchive& archive : plan) {
        if (!archive.unpack)
            continue;
        std::string password = typed.Or(session.Password);
        // Folders deleted are not left without the archive that restores them.
        std::optional<StopHold> deleting;
        if (archive.kind == ArchiveSet::DirMyDoc && configuration.dirdel) {
            deleting.emplace(ui);
            // Nothing is deleted unless the archive that restores it opens and reads whole.
            const ArchiveCheck check = CheckArchive(archive.path, password, typed, progress.Sink());
            if (check.intact) {
                password = check.password;
                DeleteMyDocumentsFolders(configuration.dirmydoc, myDocuments,
                                         {workspace, ProgramFolder()}, ui, backup.get());
            } else {
                ui.Message("Архив DirMyDoc.zip повреждён или пароль неверен: папки не удалены");
            }
        }
        ui.ShowStatus(archive.kind == ArchiveSet::FilesMyDoc ? "Извлекаю файлы из FilesMyDoc.zip "
                                                             : "Извлекаю файлы из " + archive.name);
        ui.ProcessMessages();
        UnpackOptions unpacking;
        unpacking.placement = backup.get();
        unpacking.onBytes = progress.Sink();
        unpacking.restored = &restored;
        unpacking.refuse = [&](const UnpackEntry& entry) {
            return rules.EntryRefusal(archive.kind, archive.key, entry.parts, entry.encrypted);
        };
        try {
            const UnpackResult result =
                UnpackArchive(archive.path, password, archive.restoreFolder, typed, unpacking);
            notRestored.AddCount(archive.name, "пароль не введён", result.entriesSkipped);
            for (const RefusedEntry& entry : result.refused)
                notRestored.Add(archive.name, entry.reason, entry.name);
        } catch (const zip::ZipDataError& error) {
            // A damaged archive ends its own unpacking; the others still come back.
            failures.push_back(archive.name + ": " + error.what());
        }
    }

    if (backup)
        backup->FinishDropping([&ui] { ui.ProcessMessages(); });
    backup.reset(); // the run's journal is complete
    StoreRestoredRecord(workspace, setPrefix, restored);
    command.WorkDone();
    progress.Finish();
    std::string text = failures.empty() ? "Все синхронизировано" : "Синхронизировано не всё:";
    for (const std::string& failure : failures)
        text += "\n" + failure;
    ui.Message(text + notRestored.Lines());
    ui.ShowIdleStatus("Жду нажатия клавиши");
    ui.ProcessMessages();
    if (configuration.exectray) {
        OpenLaunchFileIfAllowed(session.ConfigurationName, configuration.exec, ui);
        ui.HideToTray();
    }
    return failures.empty() && notRestored.Empty() ? CommandOutcome::Succeeded
                                                   : CommandOutcome::Failed;
}

} // namespace kortel
