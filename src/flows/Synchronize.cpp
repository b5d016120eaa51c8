#include "flows/Synchronize.h"

#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/FolderOps.h"
#include "flows/FetchSet.h"
#include "flows/FolderDeletion.h"
#include "flows/LaunchConfirmation.h"
#include "flows/NewerQuestion.h"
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

// A keyed kind whose manifest is present, with the drive keys it names.
struct KeyedArchives {
    ArchiveSet kind;
    std::vector<std::string> keys;
};

// A manifest line is one drive letter, so that it names an archive of the set and a drive.
bool IsDriveKeyLine(const std::string& line) {
    return line.size() == 1 &&
           ((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z'));
}

// The entries whose password prompt was cancelled, and their archives.
class NotRestored {
public:
    void Add(const UnpackResult& result, const std::string& archiveName) {
        if (result.entriesSkipped <= 0)
            return;
        count_ += result.entriesSkipped;
        archives_ += (archives_.empty() ? "" : ", ") + archiveName;
    }
    bool Empty() const { return count_ == 0; }
    // The second line of the final message, or "" when every entry was restored.
    std::string Line() const {
        if (count_ == 0)
            return "";
        return "\nНе восстановлено файлов: " + std::to_string(count_) + " (" + archives_ + ")";
    }

private:
    int count_ = 0;
    std::string archives_;
};

} // namespace

CommandOutcome Synchronize(AppState& state, UserInterface& ui) {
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

    if (fromServer) {
        // Without a workspace folder the downloads would land in whatever folder is current.
        if (workspace.empty()) {
            ui.Message("Не указан путь сохранения на локальном компьютере");
            return CommandOutcome::Failed;
        }
        CreateFolderPath(workspace);
        if (!FetchSetFromServer(*state.ftp, settings, workspace, setPrefix, ui))
            return CommandOutcome::Failed;
    }

    // What the set holds, checked before anything is deleted or unpacked.
    const std::string myDocuments = GetMyDocumentsFolder();
    const std::string dirMyDoc = localPrefix + ArchiveMemberName(ArchiveSet::DirMyDoc);
    const std::string filesMyDoc = localPrefix + ArchiveMemberName(ArchiveSet::FilesMyDoc);
    const bool hasDirMyDoc = platform::FileExists(dirMyDoc);
    const bool hasFilesMyDoc = platform::FileExists(filesMyDoc);
    if ((hasDirMyDoc || hasFilesMyDoc) && myDocuments.empty()) {
        ui.Message(kNoMyDocumentsMessage);
        return CommandOutcome::Failed;
    }
    std::vector<KeyedArchives> keyed;
    for (const ArchiveSet kind : {ArchiveSet::DirAll, ArchiveSet::FilesAll, ArchiveSet::Files}) {
        const std::string manifest = localPrefix + *ManifestMemberName(kind);
        if (!platform::FileExists(manifest))
            continue;
        KeyedArchives archives{kind, ReadManifest(manifest)};
        for (const std::string& line : archives.keys) {
            if (!IsDriveKeyLine(line)) {
                ui.Message("Неверная строка в файле " + manifest + ": " + line);
                return CommandOutcome::Failed;
            }
        }
        keyed.push_back(std::move(archives));
    }

    std::vector<ArchiveTarget> targets;
    if (hasDirMyDoc)
        targets.push_back({dirMyDoc, myDocuments});
    if (hasFilesMyDoc)
        targets.push_back({filesMyDoc, myDocuments});
    for (const KeyedArchives& archives : keyed)
        for (const std::string& key : archives.keys)
            targets.push_back({localPrefix + ArchiveMemberName(archives.kind, key), key + ":\\"});
    const SynchronizeOptions options = ReadSynchronizeOptions();
    if (options.askBeforeNewer && !AcceptReplacingNewerFiles(targets, ui))
        return CommandOutcome::Failed;
    // What this run replaces, deletes and makes, so that it can be undone.
    std::unique_ptr<UndoRecorder> backup;
    if (options.backups && !targets.empty())
        backup = UndoRecorder::Start(PackedFolders(configuration, myDocuments), ui);

    UnpackOptions unpacking;
    unpacking.placement = backup.get();
    NotRestored notRestored;
    if (hasDirMyDoc) {
        std::string password = session.Password;
        if (configuration.dirdel) {
            // Nothing is deleted unless the archive that restores it opens and reads whole.
            const ArchiveCheck check = CheckArchive(dirMyDoc, password, ui);
            if (check.intact) {
                password = check.password;
                DeleteMyDocumentsFolders(configuration.dirmydoc, myDocuments,
                                         {workspace, ProgramFolder()}, ui, backup.get());
            } else {
                ui.Message("Архив DirMyDoc.zip повреждён или пароль неверен: папки не удалены");
            }
        }
        ui.ShowStatus("Извлекаю файлы из DirMyDoc.zip");
        ui.ProcessMessages();
        notRestored.Add(UnpackArchive(dirMyDoc, password, myDocuments, ui, unpacking),
                        "DirMyDoc.zip");
    }
    if (hasFilesMyDoc) {
        ui.ShowStatus("Извлекаю файлы из FilesMyDoc.zip ");
        ui.ProcessMessages();
        notRestored.Add(UnpackArchive(filesMyDoc, session.Password, myDocuments, ui, unpacking),
                        "FilesMyDoc.zip");
    }
    for (const KeyedArchives& archives : keyed) {
        for (const std::string& key : archives.keys) {
            const std::string name = ArchiveMemberName(archives.kind, key);
            ui.ShowStatus("Извлекаю файлы из " + name);
            ui.ProcessMessages();
            notRestored.Add(
                UnpackArchive(localPrefix + name, session.Password, key + ":\\", ui, unpacking),
                name);
        }
    }

    if (backup)
        backup->FinishDropping([&ui] { ui.ProcessMessages(); });
    backup.reset(); // the run's journal is complete
    command.WorkDone();
    ui.Message("Все синхронизировано" + notRestored.Line());
    ui.ShowStatus("Жду нажатия клавиши");
    ui.ProcessMessages();
    if (configuration.exectray) {
        OpenLaunchFileIfAllowed(session.ConfigurationName, configuration.exec, ui);
        ui.HideToTray();
    }
    return notRestored.Empty() ? CommandOutcome::Succeeded : CommandOutcome::Failed;
}

} // namespace kortel
