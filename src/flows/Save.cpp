#include "flows/Save.h"

#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveSet.h"
#include "archive/FileSearch.h"
#include "archive/FolderOps.h"
#include "flows/SendSet.h"
#include "flows/SetFiles.h"
#include "flows/UpdateCheck.h"
#include "settings/SettingsFiles.h"
#include "sys/SpecialFolders.h"

namespace kortel {

namespace {

// The files one item of a keyed kind contributes.
using CollectItem = std::function<std::vector<std::string>(const std::string& item)>;

// Step 4: the refusals that come before anything is deleted, so that the old set stays.
bool AcceptConfiguration(const Configuration& configuration, const std::string& myDocuments,
                         UserInterface& ui) {
    if ((!IsBlank(configuration.filedr) || !IsBlank(configuration.filemydoc)) &&
        IsBlank(configuration.mask)) {
        ui.Message("Не указана маска файлов для синхронизации");
        return false;
    }
    // A path without a drive letter (a network path) would give a drive key that names no
    // drive, and Synchronize could not restore it.
    for (const std::string* field :
         {&configuration.dirdr, &configuration.filedr, &configuration.files}) {
        if (IsBlank(*field))
            continue;
        for (const std::string& item : ListItems(*field)) {
            if (!HasDriveLetter(item)) {
                ui.Message("Путь " + item + " нельзя сохранить: нужна буква диска");
                return false;
            }
        }
    }
    if (myDocuments.empty() &&
        (!IsBlank(configuration.dirmydoc) || !IsBlank(configuration.filemydoc))) {
        ui.Message(kNoMyDocumentsMessage);
        return false;
    }
    return true;
}

std::vector<std::string> CollectMyDocuments(const std::string& field,
                                            const std::string& myDocuments,
                                            const std::vector<std::string>& masks) {
    std::vector<std::string> files;
    for (const std::string& item : ListItems(field)) {
        const std::string folder = MyDocumentsItemFolder(myDocuments, item);
        for (const std::string& mask : masks)
            FindFiles(mask, folder, true, files);
    }
    return files;
}

// DirMyDoc and FilesMyDoc: one archive, entry names below My Documents.
void PackMyDocumentsKind(ArchiveSet kind, const std::string& status,
                         const std::vector<std::string>& files, const std::string& localPrefix,
                         const std::string& myDocuments, const std::string& password,
                         UserInterface& ui) {
    ui.ShowStatus(status);
    ui.ProcessMessages();
    ui.SetProgressRange(static_cast<int>(files.size()));
    PackArchive(localPrefix + ArchiveMemberName(kind), password, files, myDocuments, ui);
}

// DirAll, FilesAll and Files: the manifest first, then one archive per drive key with the
// files of the items of that key, entry names below the root of each file's drive. The
// progress range grows with the files collected for the key so far, or, for single files,
// is the number of items of the key.
void PackKeyedKind(ArchiveSet kind, const std::string& field, const CollectItem& collect,
                   bool singleFiles, const std::string& localPrefix, const std::string& password,
                   UserInterface& ui) {
    const std::vector<std::string> keys = DriveKeys(field);
    WriteManifest(localPrefix + *ManifestMemberName(kind), keys);
    const std::vector<std::string> items = ListItems(field);
    for (const std::string& key : keys) {
        const std::string name = ArchiveMemberName(kind, key);
        ArchivePacker packer(localPrefix + name, password, ui);
        ui.ShowStatus("Архивация файла " + name);
        ui.ProcessMessages();
        std::vector<const std::string*> itemsOfKey;
        for (const std::string& item : items)
            if (SameDriveKey(DriveKeyOf(item), key))
                itemsOfKey.push_back(&item);
        if (singleFiles)
            ui.SetProgressRange(static_cast<int>(itemsOfKey.size()));
        size_t collected = 0;
        for (const std::string* item : itemsOfKey) {
            const std::vector<std::string> files = collect(*item);
            collected += files.size();
            if (!singleFiles)
                ui.SetProgressRange(static_cast<int>(collected));
            packer.Add(files, "");
        }
        packer.Close();
    }
}

} // namespace

CommandOutcome Save(AppState& state, UserInterface& ui) {
    LongCommand command(state, ui);
    if (!command.Started())
        return CommandOutcome::Failed;
    if (!CheckForUpdate(state, ui))
        return CommandOutcome::Failed;

    const Session session = state.session;
    const Configuration configuration = state.configuration;
    const ProgramSettings settings = state.settings;
    const bool toServer = state.startFlags.save;

    const std::string workspace = WorkspaceFolder(settings);
    if (workspace.empty()) {
        ui.Message("Не указан путь сохранения на локальном компьютере");
        return CommandOutcome::Failed;
    }
    CreateFolderPath(workspace); // a failure shows up in the writes that follow

    const std::string myDocuments = GetMyDocumentsFolder();
    if (!AcceptConfiguration(configuration, myDocuments, ui))
        return CommandOutcome::Failed;

    const std::string setPrefix = SetPrefix(session.ConfigurationName, session.UserName);
    const std::string localPrefix = LocalSetPrefix(workspace, setPrefix);
    const std::string& password = session.Password;
    DeleteLocalSet(workspace, setPrefix);

    const std::vector<std::string> masks = ListItems(configuration.mask);
    if (!IsBlank(configuration.dirmydoc))
        PackMyDocumentsKind(ArchiveSet::DirMyDoc, "Архивация файла DirMyDoc",
                            CollectMyDocuments(configuration.dirmydoc, myDocuments, {"*.*"}),
                            localPrefix, myDocuments, password, ui);
    if (!IsBlank(configuration.dirdr))
        PackKeyedKind(
            ArchiveSet::DirAll, configuration.dirdr,
            [](const std::string& item) {
                std::vector<std::string> files;
                FindFiles("*.*", item, true, files);
                return files;
            },
            false, localPrefix, password, ui);
    if (!IsBlank(configuration.filemydoc))
        PackMyDocumentsKind(ArchiveSet::FilesMyDoc, "Архивация файла FilesMyDoc",
                            CollectMyDocuments(configuration.filemydoc, myDocuments, masks),
                            localPrefix, myDocuments, password, ui);
    if (!IsBlank(configuration.filedr))
        PackKeyedKind(
            ArchiveSet::FilesAll, configuration.filedr,
            [&masks](const std::string& item) {
                std::vector<std::string> files;
                for (const std::string& mask : masks)
                    FindFiles(mask, item, true, files);
                return files;
            },
            false, localPrefix, password, ui);
    if (!IsBlank(configuration.files))
        PackKeyedKind(
            ArchiveSet::Files, configuration.files,
            [](const std::string& item) { return std::vector<std::string>{item}; }, true,
            localPrefix, password, ui);

    if (toServer && SendSetToServer(*state.ftp, settings, workspace, setPrefix,
                                    session.ConfigurationName, ui) != SendResult::Replaced)
        return CommandOutcome::Failed;

    command.WorkDone();
    ui.ShowStatus("Жду нажатия клавиши");
    ui.SetProgressPosition(0);
    ui.ProcessMessages();
    ui.Message("all ok");
    return CommandOutcome::Succeeded;
}

} // namespace kortel
