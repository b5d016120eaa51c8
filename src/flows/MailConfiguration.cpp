#include "flows/MailConfiguration.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "archive/ArchiveSet.h"
#include "archive/FolderOps.h"
#include "flows/UpdateCheck.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "settings/SettingsFiles.h"
#include "sys/SpecialFolders.h"

namespace kortel {

namespace {

std::string JoinHost(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// A folder of this process's own (mode 0700) inside the archive's folder: the archive is
// written there, where no one else can plant a link, and then renamed into its place.
// Removed, with what is left in it, when destroyed.
class WorkFolder {
public:
    // Nothing when the folder cannot be made (a missing or read-only folder).
    static std::optional<WorkFolder> MakeIn(const std::string& logicalFolder) {
        const auto host = platform::HostPath(logicalFolder);
        if (!host)
            return std::nullopt;
        std::string pattern = JoinHost(*host, ".1.zip-XXXXXX");
        if (!mkdtemp(pattern.data()))
            return std::nullopt;
        const auto logical = platform::LogicalPath(pattern);
        if (!logical) {
            platform::RemoveFolder(pattern);
            return std::nullopt;
        }
        return WorkFolder(pattern, *logical + "\\");
    }

    WorkFolder(WorkFolder&& other) noexcept
        : host_(std::move(other.host_)), logical_(std::move(other.logical_)) {
        other.host_.clear();
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    WorkFolder& operator=(WorkFolder&&) = delete;
    ~WorkFolder() {
        if (host_.empty())
            return;
        platform::RemoveFile(JoinHost(host_, kMailArchiveName));
        platform::RemoveFolder(host_);
    }

    std::string ArchiveHost() const { return JoinHost(host_, kMailArchiveName); }
    std::string ArchiveLogical() const { return logical_ + kMailArchiveName; }

private:
    WorkFolder(std::string host, std::string logical)
        : host_(std::move(host)), logical_(std::move(logical)) {}

    std::string host_;
    std::string logical_;
};

// The folder of the mail archive and a work folder in it: "C:\TEMP\", made when missing,
// else My Documents (an ordinary user cannot make a folder at the top of a disk whose C:
// is "/").
std::optional<std::pair<std::string, WorkFolder>> MailArchivePlace() {
    if (CreateFolderPath(kMailArchiveFolder))
        if (auto work = WorkFolder::MakeIn(kMailArchiveFolder))
            return std::make_pair(std::string(kMailArchiveFolder), std::move(*work));
    const std::string documents = GetMyDocumentsFolder();
    if (!documents.empty())
        if (auto work = WorkFolder::MakeIn(documents))
            return std::make_pair(documents, std::move(*work));
    return std::nullopt;
}

// Packs the file alone, without a password (the recipient could not know the user's), and
// renames the archive into its place; its logical path, or nothing when neither place can
// be written. The work folder is gone when it returns.
std::optional<std::string> WriteMailArchive(const std::string& file, const std::string& workspace,
                                            UserInterface& ui) {
    auto place = MailArchivePlace();
    if (!place)
        return std::nullopt;
    const auto& [folder, work] = *place;
    const std::string archive = folder + kMailArchiveName;
    PackArchive(work.ArchiveLogical(), "", {file}, workspace, ui);
    const auto target = platform::HostPath(archive);
    if (!target)
        throw Error("Не удаётся записать архив " + archive);
    if (std::rename(work.ArchiveHost().c_str(), target->c_str()) != 0)
        throw Error(SystemErrorText("Не удаётся записать архив " + archive, errno));
    return archive;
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
