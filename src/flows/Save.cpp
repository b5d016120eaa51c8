#include "flows/Save.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/ArchivePacking.h"
#include "archive/ArchiveSet.h"
#include "archive/FileSearch.h"
#include "archive/FolderOps.h"
#include "archive/OrderedWork.h"
#include "archive/SetIndex.h"
#include "flows/ArchiveEncryption.h"
#include "flows/KnownDigests.h"
#include "flows/PackedRecords.h"
#include "flows/RunProgress.h"
#include "flows/SendSet.h"
#include "flows/SetCheck.h"
#include "flows/SetFiles.h"
#include "flows/TransferNames.h"
#include "flows/UpdateCheck.h"
#include "platform/HostFile.h"
#include "platform/HostFolders.h"
#include "platform/Paths.h"
#include "settings/SettingsFiles.h"
#include "settings/mystr.h"
#include "sys/SpecialFolders.h"

namespace kortel {

namespace {

// The files one item of a keyed kind contributes.
using CollectItem = std::function<std::vector<std::string>(const std::string& item)>;

// Step 4: the refusals that come before anything is packed, so that the old set stays.
bool AcceptConfiguration(const Configuration& configuration, const std::string& myDocuments,
                         UserInterface& ui) {
    if ((!IsBlank(configuration.filedr) || !IsBlank(configuration.filemydoc)) &&
        IsBlank(configuration.mask)) {
        ui.Message("Не указана маска файлов для синхронизации");
        return false;
    }
    for (const std::string* field :
         {&configuration.dirdr, &configuration.filedr, &configuration.files}) {
        if (IsBlank(*field))
            continue;
        for (const std::string& item : ListItems(*field)) {
            // A path without a drive letter (a network path) would give a drive key that
            // names no drive, and Synchronize could not restore it.
            if (!HasDriveLetter(item)) {
                ui.Message("Путь " + item + " нельзя сохранить: нужна буква диска");
                return false;
            }
            // A drive this computer does not map would give an archive that holds nothing
            // and that every Synchronize then fails on.
            if (!platform::HostPath(item.substr(0, 2) + "\\")) {
                ui.Message("Путь " + item + " нельзя сохранить: диск " + item.substr(0, 2) +
                           " не подключён на этом компьютере");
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

// The folders and files the configuration names that this computer does not have, as the
// user wrote them; the rest is saved all the same.
std::vector<std::string> MissingItems(const Configuration& configuration,
                                      const std::string& myDocuments) {
    std::vector<std::string> missing;
    for (const std::string* field : {&configuration.dirmydoc, &configuration.filemydoc}) {
        if (IsBlank(*field))
            continue;
        for (const std::string& item : ListItems(*field)) {
            const std::string folder = MyDocumentsItemFolder(myDocuments, item);
            if (!platform::FolderExists(folder))
                missing.push_back("папка " + folder);
        }
    }
    for (const std::string* field : {&configuration.dirdr, &configuration.filedr}) {
        if (IsBlank(*field))
            continue;
        for (const std::string& item : ListItems(*field))
            if (!platform::FolderExists(item))
                missing.push_back("папка " + item);
    }
    if (!IsBlank(configuration.files))
        for (const std::string& item : ListItems(configuration.files))
            if (!platform::FileExists(item))
                missing.push_back("файл " + item);
    return missing;
}

// Files of ours on their way (partial and temporary files) are never packed: a Save or
// Synchronize that runs, or one that was killed, left them.
std::vector<std::string> WithoutTransientFiles(std::vector<std::string> files) {
    std::erase_if(files, [](const std::string& file) { return IsTransientFile(file); });
    return files;
}

std::vector<std::string> CollectMyDocuments(const std::string& field,
                                            const std::string& myDocuments,
                                            const std::vector<std::string>& masks,
                                            const std::function<void()>& afterEntry) {
    std::vector<std::string> files;
    for (const std::string& item : ListItems(field)) {
        const std::string folder = MyDocumentsItemFolder(myDocuments, item);
        for (const std::string& mask : masks)
            FindFiles(mask, folder, true, files, afterEntry);
    }
    return WithoutTransientFiles(std::move(files));
}

// The new set while it is packed: every member goes to its partial name in the workspace
// folder, and only when all of them are complete do they take their names (Commit), with
// the index last. Until then the previous set stays as it was; a Save that fails leaves it
// so and removes what it packed.
class NewSet {
public:
    NewSet(const std::string& workspace, const std::string& setPrefix)
        : workspace_(WithTrailingBackslash(workspace)), setPrefix_(setPrefix) {}
    ~NewSet() {
        if (!committed_)
            for (const std::string& name : names_)
                if (!kept_.count(name))
                    DeleteFileForced(workspace_ + PartialName(name));
    }
    NewSet(const NewSet&) = delete;
    NewSet& operator=(const NewSet&) = delete;

    // Where a member is packed: its partial name (member names as Save spells them).
    std::string Place(const std::string& memberName) {
        const std::string name = setPrefix_ + memberName;
        names_.push_back(name);
        return workspace_ + PartialName(name);
    }

    // A member archive is complete: its size and digest, taken while it was written, go into
    // the index as they are.
    void Written(const std::string& memberName, const zip::WrittenArchive& archive) {
        written_[setPrefix_ + memberName] = archive;
    }

    // A member packed with a record of what its entries were packed from, kept once the
    // member has its name.
    void Written(const std::string& memberName, zip::PackedArchive packed) {
        Written(memberName, packed.archive);
        packed_[setPrefix_ + memberName] = std::move(packed);
    }

    // A member that would come out of packing as it is: the archive under its name stays.
    void Keep(const std::string& memberName, const zip::WrittenArchive& archive) {
        const std::string name = setPrefix_ + memberName;
        names_.push_back(name);
        kept_.insert(name);
        written_[name] = archive;
    }

    // The members take their names, the index goes last, and the old members the new set
    // no longer has (a drive key dropped from the configuration) are deleted.
    // `beat` lets window messages run between its steps, each of which may wait for the disk.
    void Commit(const std::string& password, UserInterface& ui, const std::function<void()>& beat) {
        SetIndex index;
        index.generation = NewGeneration();
        for (const std::string& name : names_) {
            if (const auto archive = written_.find(name); archive != written_.end()) {
                index.members.push_back({name, archive->second.size, archive->second.digest});
            } else { // a manifest, a few bytes: read back
                const SetFile file{name, workspace_ + PartialName(name)};
                index.members.push_back(MemberFacts({file}, ui).front());
            }
        }
        const std::string indexName = SetIndexName(setPrefix_);
        WriteIndexFile(workspace_ + PartialName(indexName), FormatSetIndex(index, password));
        beat();
        names_.push_back(indexName);

        for (const std::string& name : names_) {
            if (name != indexName && !kept_.count(name))
                RenameInWorkspace(workspace_, PartialName(name), name);
            beat();
        }
        RenameInWorkspace(workspace_, PartialName(indexName), indexName);
        beat();
        committed_ = true;
        for (const std::string& file : LocalSetMembers(workspace_, setPrefix_)) {
            const std::string name = file.substr(file.find_last_of('\\') + 1);
            if (std::find(names_.begin(), names_.end(), name) == names_.end())
                DeleteFileForced(file);
        }
        RememberIndexedSet(setPrefix_, index.generation);
        KnownDigests known(workspace_, setPrefix_);
        known.RememberPlaced(index.members);
        known.Store();
        beat();
        // Only now that the archives have their names: a record is never found beside an
        // archive it does not describe, and one that was is told apart by its digest.
        for (const auto& [name, packed] : packed_) {
            StorePackedRecord(workspace_, name, packed);
            beat();
        }
    }

private:
    std::string workspace_;
    std::string setPrefix_;
    std::vector<std::string> names_; // the members packed so far
    std::map<std::string, zip::WrittenArchive> written_;
    std::map<std::string, zip::PackedArchive> packed_;
    std::set<std::string> kept_;
    bool committed_ = false;
};

// How the archives of a user with a password are encrypted, as the settings say now.
zip::EncryptionMethod ChosenEncryption() {
    return ReadArchiveEncryption() == ArchiveEncryption::Aes256
               ? zip::EncryptionMethod::Aes256
               : zip::EncryptionMethod::Traditional;
}

// The archives of one kind of the set and the files each will hold, collected before
// anything is packed, so that the progress bar knows the bytes to pack.
struct KindToPack {
    ArchiveSet kind = ArchiveSet::DirMyDoc;
    std::vector<std::string> keys; // the drive keys of its manifest (DirAll, FilesAll, Files)
    std::vector<std::vector<std::string>> files; // per key, or the one archive of My Documents
    std::vector<std::vector<SourceLook>> looks;  // at each of the files, in the same order
};

// DirMyDoc and FilesMyDoc: one archive, entry names below My Documents.
KindToPack MyDocumentsKind(ArchiveSet kind, std::vector<std::string> files) {
    KindToPack pack;
    pack.kind = kind;
    pack.files.push_back(std::move(files));
    return pack;
}

// DirAll, FilesAll and Files: one archive per drive key with the files of the items of that
// key, in the order of the items.
KindToPack KeyedKind(ArchiveSet kind, const std::string& field, const CollectItem& collect) {
    KindToPack pack;
    pack.kind = kind;
    pack.keys = DriveKeys(field);
    const std::vector<std::string> items = ListItems(field);
    for (const std::string& key : pack.keys) {
        std::vector<std::string>& files = pack.files.emplace_back();
        for (const std::string& item : items) {
            if (!SameDriveKey(DriveKeyOf(item), key))
                continue;
            for (std::string& file : WithoutTransientFiles(collect(item)))
                files.push_back(std::move(file));
        }
    }
    return pack;
}

// Looks at every file once for the whole Save (SourceLook): their bytes.
std::uint64_t LookAtFiles(std::vector<KindToPack>& kinds, const std::function<void()>& afterFile) {
    SourceLooker looker;
    std::uint64_t bytes = 0;
    for (KindToPack& pack : kinds)
        for (const std::vector<std::string>& files : pack.files) {
            std::vector<SourceLook>& looks = pack.looks.emplace_back();
            looks.reserve(files.size());
            for (const std::string& file : files) {
                afterFile();
                const SourceLook& look = looks.emplace_back(looker.LookAt(file));
                bytes += look.stamp ? look.stamp->size : 0;
            }
        }
    return bytes;
}

// Packs one kind: DirMyDoc and FilesMyDoc into one archive with entry names below My
// Documents; the keyed kinds as their manifest first, then one archive per drive key with
// entry names below the root of each file's drive.
// What packing a member takes beyond its files.
struct PackContext {
    const std::string& workspace;
    const std::string& setPrefix;
    const std::string& myDocuments;
    const std::string& password;
    SaveMode mode;
    KnownDigests& known;
    RunProgress& progress;
    const std::function<void()>& beat; // lets window messages run now and then
};

// Packs one member, or keeps it as it is when none of its files changed since the previous
// Save packed it; copies the unchanged files' entries from it otherwise.
void PackMember(const std::string& name, const std::vector<std::string>& files,
                std::vector<SourceLook> looks, const std::string& entryRoot, NewSet& set,
                const PackContext& context, UserInterface& ui) {
    const zip::EncryptionMethod encryption = ChosenEncryption();
    std::shared_ptr<const zip::ReusableEntries> previous;
    if (context.mode == SaveMode::ReuseUnchanged)
        previous = PreviousEntries(context.workspace, context.setPrefix + name, context.password,
                                   encryption, context.known, ui, context.beat);
    if (previous && PackedArchiveHolds(previous->Packed(), files, looks, entryRoot, context.beat)) {
        std::uint64_t bytes = 0;
        for (const zip::PackedEntry& entry : previous->Packed().entries)
            bytes += entry.record.size;
        context.progress.Sink()(bytes);
        set.Keep(name, previous->Packed().archive);
        return;
    }
    ArchivePacker packer(set.Place(name), context.password, ui, encryption, context.progress.Sink(),
                         std::move(previous), true);
    packer.Add(files, std::move(looks), entryRoot);
    packer.Close();
    set.Written(name, packer.TakePacked());
}

void PackKind(KindToPack& pack, NewSet& set, const PackContext& context, UserInterface& ui) {
    const bool keyed = pack.kind != ArchiveSet::DirMyDoc && pack.kind != ArchiveSet::FilesMyDoc;
    if (keyed)
        WriteManifest(set.Place(*ManifestMemberName(pack.kind)), pack.keys);
    for (size_t i = 0; i < pack.files.size(); ++i) {
        const std::string name =
            keyed ? ArchiveMemberName(pack.kind, pack.keys[i]) : ArchiveMemberName(pack.kind);
        ui.ShowStatus(pack.kind == ArchiveSet::DirMyDoc ? "Архивация файла DirMyDoc"
                      : pack.kind == ArchiveSet::FilesMyDoc ? "Архивация файла FilesMyDoc"
                                                            : "Архивация файла " + name);
        ui.ProcessMessages();
        PackMember(name, pack.files[i], std::move(pack.looks.at(i)),
                   keyed ? "" : context.myDocuments, set, context, ui);
    }
}

} // namespace

CommandOutcome Save(AppState& state, UserInterface& ui, SaveMode mode) {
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
    const std::string& password = session.Password;
    RemoveLeftovers(workspace, setPrefix);
    const std::vector<std::string> missing = MissingItems(configuration, myDocuments);

    ui.ShowStatus("Составляю список файлов");
    ui.ProcessMessages();
    // Tens of thousands of files take a second or more to list and measure.
    zip::KeepAlive keepAlive([&ui] { ui.ProcessMessages(); });
    const std::function<void()> beat = [&keepAlive] { keepAlive.Beat(); };
    const std::vector<std::string> masks = ListItems(configuration.mask);
    std::vector<KindToPack> kinds;
    if (!IsBlank(configuration.dirmydoc))
        kinds.push_back(
            MyDocumentsKind(ArchiveSet::DirMyDoc, CollectMyDocuments(configuration.dirmydoc,
                                                                     myDocuments, {"*.*"}, beat)));
    if (!IsBlank(configuration.dirdr))
        kinds.push_back(
            KeyedKind(ArchiveSet::DirAll, configuration.dirdr, [&beat](const std::string& item) {
                std::vector<std::string> files;
                FindFiles("*.*", item, true, files, beat);
                return files;
            }));
    if (!IsBlank(configuration.filemydoc))
        kinds.push_back(
            MyDocumentsKind(ArchiveSet::FilesMyDoc,
                            CollectMyDocuments(configuration.filemydoc, myDocuments, masks, beat)));
    if (!IsBlank(configuration.filedr))
        kinds.push_back(KeyedKind(ArchiveSet::FilesAll, configuration.filedr,
                                  [&masks, &beat](const std::string& item) {
                                      std::vector<std::string> files;
                                      for (const std::string& mask : masks)
                                          FindFiles(mask, item, true, files, beat);
                                      return files;
                                  }));
    if (!IsBlank(configuration.files))
        kinds.push_back(
            KeyedKind(ArchiveSet::Files, configuration.files, [](const std::string& item) {
                // A file this computer lacks is named in the final
                // message, not taken for a file that cannot be read.
                return platform::FileExists(item) ? std::vector<std::string>{item}
                                                  : std::vector<std::string>{};
            }));

    // One bar for the run: the packing, and the sending as about as many bytes again.
    RunProgress progress(ui);
    const std::uint64_t bytes = LookAtFiles(kinds, beat);
    progress.BeginPhase(bytes, toServer ? bytes : 0);
    NewSet set(workspace, setPrefix);
    KnownDigests known(workspace, setPrefix);
    const PackContext context{workspace, setPrefix, myDocuments, password,
                              mode,      known,     progress,    beat};
    for (KindToPack& pack : kinds)
        PackKind(pack, set, context, ui);
    set.Commit(password, ui, beat);

    if (toServer &&
        SendSetToServer(*state.ftp, settings, workspace, setPrefix, password,
                        session.ConfigurationName, ui, &progress) != SendResult::Replaced)
        return CommandOutcome::Failed;

    command.WorkDone();
    progress.Finish();
    ui.ShowIdleStatus("Жду нажатия клавиши");
    ui.ProcessMessages();
    if (!missing.empty()) {
        std::string text = "Сохранено не всё: на этом компьютере нет";
        for (const std::string& item : missing)
            text += "\n" + item;
        ui.Message(text);
        return CommandOutcome::Failed;
    }
    ui.Message("all ok");
    return CommandOutcome::Succeeded;
}

} // namespace kortel
