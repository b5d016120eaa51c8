#include "flows/MailConfiguration.h"

#include <optional>

#include "archive/ArchiveSet.h"
#include "archive/FolderOps.h"
#include "flows/PrivateFolder.h"
#include "flows/UpdateCheck.h"
#include "platform/Error.h"
#include "platform/HostFile.h"
#include "platform/Paths.h"
#include "settings/SettingsFiles.h"
#include "sys/SpecialFolders.h"

namespace kortel {

namespace {

// Packs the file alone, without a password (the recipient could not know the user's),
// in a private folder inside `folder` and renames the archive into its place, so that a
// file or link planted there is replaced, never written through. The archive's logical
// path; nothing when no private folder can be made there. The private folder is gone when
// it returns.
std::optional<std::string> WriteMailArchiveIn(const std::string& folder, const std::string& file,
                                              const std::string& workspace, UserInterface& ui) {
    const PrivateFolder work(folder, ".1.zip-");
    if (work.Folder().empty())
        return std::nullopt;
    const std::string archive = folder + kMailArchiveName;
    PackArchive(work.Folder() + kMailArchiveName, "", {file}, workspace, ui);
    const auto target = platform::HostPath(archive);
    if (!target)
        throw Error("Не удаётся записать архив " + archive);
    if (const int error = platform::RenameFile(work.HostPathOf(kMailArchiveName), *target))
        throw Error(SystemErrorText("Не удаётся записать архив " + archive, error));
    return archive;
}

// The mail archive in "C:\TEMP\", made when missing, else in My Documents (an ordinary
// user cannot make a folder at the top of a disk whose C: is "/").
std::optional<std::string> WriteMailArchive(const std::string& file, const std::string& workspace,
                                            UserInterface& ui) {
    if (CreateFolderPath(kMailArchiveFolder))
        if (auto archive = WriteMailArchiveIn(kMailArchiveFolder, file, workspace, ui))
            return archive;
    const std::string documents = GetMyDocumentsFolder();
    if (documents.empty())
        return std::nullopt;
    return WriteMailArchiveIn(documents, file, workspace, ui);
}

// "Пришлите мне на <e-mail> файл <archive> .", a line feed and a carriage return (in this
// order), " Опишите краткое и подробное описание конфигурации".
std::string MailMessage(const std::string& authorEmail, const std::string& archivePath) {
    return "Пришлите мне на " + authorEmail + " файл " + archivePath + " .\n\r" +
           " Опишите краткое и подробное описание конфигурации";
}

} // namespace

void ChooseConfigurationToMail(AppState& state, const std::function<void()>& showChoice) {
    state.mailChoices = state.configurationChoices;
    state.Changed(kMailChoicesPart);
    showChoice();
}

void MailConfiguration(AppState& state, UserInterface& ui, const std::string& name,
                       const std::function<void()>& hideChoice) {
    const LongCommand command(state, ui);
    if (!command.Started())
        return;
    const std::string workspace = WorkspaceFolder(state.settings);
    if (workspace.empty()) {
        ui.Message("Не указан путь сохранения на локальном компьютере");
        return;
    }
    // An archive without the file would be mailed as if it held the configuration.
    const std::string file = ConfigurationFilePath(workspace, name);
    if (!platform::FileExists(file)) {
        ui.Message("Нет файла конфигурации " + file);
        return;
    }
    const auto archive = WriteMailArchive(file, workspace, ui);
    if (!archive) {
        ui.Message(std::string("Не удаётся записать архив ни в папку ") + kMailArchiveFolder +
                   ", ни в папку \"Мои документы\"");
        return;
    }
    ui.Message(MailMessage(AuthorEmail(), *archive));
    hideChoice();
}

} // namespace kortel
