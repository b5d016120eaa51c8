#include "flows/UndoRecorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <utility>

#include "flows/UndoRuns.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"
#include "platform/HostFolders.h"
#include "platform/MovePaths.h"
#include "platform/OwnFolder.h"
#include "platform/Paths.h"

namespace kortel {

namespace {

constexpr int kNameAttempts = 100;

// "2026-12-16_06-48-23": sorts as the times do, and names no drive.
std::string RunName(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// The path below the run's folder that mirrors a host path: its logical path with the
// drive as the first folder ("C/home/ivan/a.txt"); a path no drive covers goes below
// "host".
std::string MirrorPath(const std::string& host) {
    const auto logical = platform::LogicalPath(host);
    if (!logical || logical->size() < 2 || (*logical)[1] != ':')
        return "host" + host;
    std::string mirror = logical->substr(0, 1) + logical->substr(2);
    std::replace(mirror.begin(), mirror.end(), '\\', '/');
    while (mirror.size() > 1 && mirror.back() == '/')
        mirror.pop_back();
    return mirror;
}

std::string ParentOf(const std::string& host) {
    const std::size_t slash = host.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}

// Makes a root where it is missing: its parents as any folders, the root (and its own folder
// in a place others may write) this user's alone, and narrows one of ours that others may
// read. 0, or an errno value (EPERM: a folder there is not this user's alone) with the
// folder that failed in `failed`.
int MakeUndoRoot(const UndoRoot& root, std::string& failed) {
    failed = root.ownFolder.empty() ? ParentOf(root.host) : root.ownFolder;
    if (const int error = root.ownFolder.empty() ? platform::CreateHostFolders(failed)
                                                 : platform::MakeOwnFolder(failed))
        return error;
    failed = root.host;
    return platform::MakeOwnFolder(root.host);
}

std::string NoBackupsText(const std::string& why) {
    return "Резервные копии этой синхронизации не сохраняются, отменить её будет нельзя: " + why;
}

} // namespace

std::unique_ptr<UndoRecorder> UndoRecorder::Start(const std::vector<std::string>& packedFolders,
                                                  UserInterface& ui) {
    const std::vector<UndoRoot> roots = UndoRoots();
    std::vector<std::string> passedOver;
    platform::FolderHandle root;
    bool outsidePacked = false;
    for (const UndoRoot& candidate : roots) {
        if (!ChooseUndoRoot({candidate}, packedFolders))
            continue;
        outsidePacked = true;
        std::string failed;
        int error = MakeUndoRoot(candidate, failed);
        if (error == 0)
            root = OpenUndoRoot(candidate, error, &failed);
        if (root)
            break;
        if (error != EPERM) {
            ui.Message(NoBackupsText(SystemErrorText("папка " + Quoted(failed), error)));
            return nullptr;
        }
        passedOver.push_back(failed);
    }
    if (!passedOver.empty())
        ui.Message(PassedOverText(passedOver));
    if (!root) {
        ui.Message(NoBackupsText(
            outsidePacked ? "ни одна папка для них не принадлежит только вам"
                          : "все папки для них входят в папки, которые сохраняет конфигурация"));
        return nullptr;
    }

    const std::vector<UndoRunFolder> runs = ListUndoRuns(roots);
    UndoJournalHeader header;
    header.run = runs.empty() ? 1 : runs.back().header.run + 1;
    header.started = static_cast<std::int64_t>(std::time(nullptr));
    const std::string name = RunName(static_cast<std::time_t>(header.started));
    std::string runName;
    int error = 0;
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        runName = attempt == 1 ? name : name + "_" + std::to_string(attempt);
        error = mkdirat(root->Fd(), runName.c_str(), 0700) == 0 ? 0 : errno;
        if (error != EEXIST)
            break;
    }
    const std::string folder = root->HostOf(runName);
    std::unique_ptr<UndoRecorder> recorder(new UndoRecorder(folder));
    if (error == 0)
        recorder->run_ = platform::OpenOwnFolderIn(*root, runName, error);
    if (error == 0 && !recorder->journal_.Create(JournalOf(folder), header, packedFolders))
        error = errno;
    // The run's folder and journal are there for good before any file moves.
    if (error == 0)
        error = platform::SyncFolder(*recorder->run_);
    if (error == 0)
        error = platform::SyncFolder(*root);
    if (error != 0) {
        ui.Message(NoBackupsText(SystemErrorText("папка " + Quoted(folder), error)));
        return nullptr;
    }
    recorder->started_ = true;
    // A failure leaves runs over, which the next Synchronize drops.
    recorder->dropping_ =
        std::async(std::launch::async, [roots] { DropOldUndoRuns(roots, kUndoRunsKept); });
    return recorder;
}

UndoRecorder::~UndoRecorder() {
    if (started_)
        journal_.End(); // a failure to write it leaves the run taken for cut short
}

void UndoRecorder::FinishDropping(const std::function<void()>& pass) {
    while (dropping_.valid() &&
           dropping_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (pass)
            pass();
    }
}

int UndoRecorder::BackupPlace(const std::string& host, platform::FolderHandle& folder,
                              std::string& relative) {
    const std::string mirror = MirrorPath(host);
    const std::size_t slash = mirror.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : mirror.substr(0, slash);
    const std::string name = mirror.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!lastBackupHandle_ || parent != lastBackupFolder_) {
        std::vector<std::string> levels;
        for (const std::string_view level : platform::SplitPath(parent, '/'))
            levels.emplace_back(level);
        platform::WalkOptions options;
        options.links = platform::LinkRule::None;
        options.make = true;
        platform::WalkStop stop;
        auto handle = platform::WalkLevels(run_, levels, options, stop);
        if (!handle)
            return stop.error;
        lastBackupFolder_ = parent;
        lastBackupHandle_ = std::move(handle);
    }
    folder = lastBackupHandle_;
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        const std::string candidate = attempt == 1 ? name : name + "~" + std::to_string(attempt);
        if (!platform::InspectIn(folder->Fd(), candidate)) {
            relative = parent.empty() ? candidate : parent + "/" + candidate;
            return 0;
        }
    }
    return EEXIST;
}

int UndoRecorder::Note(const FileToPlace& file, Announced& announced) {
    const auto stamp = StampIn(file.folder, file.temporaryName); // the same file once renamed
    if (!stamp)
        return errno;
    UndoRecord record;
    record.host = file.TargetHost();
    record.placed = *stamp;
    const auto existing = platform::InspectIn(file.folder.Fd(), file.targetName);
    // Nothing to keep where nothing is (a folder in the way makes the rename fail).
    record.kind = existing && existing->kind != platform::EntryKind::Folder
                      ? UndoRecord::Kind::Replaced
                      : UndoRecord::Kind::Created;
    announced = {};
    announced.kind = record.kind;
    if (record.kind == UndoRecord::Kind::Replaced) {
        if (const int error = BackupPlace(record.host, announced.backupFolder, record.backup))
            return error;
        announced.backupName = record.backup.substr(record.backup.rfind('/') + 1);
        syncBeforePlacing_ = true;
    }
    return journal_.AppendSoon(record) ? 0 : errno;
}

int UndoRecorder::Announce(const FileToPlace& file) {
    const std::string host = file.TargetHost();
    auto& waiting = announced_[host];
    Announced announced;
    if (placed_.contains(host) || !waiting.empty())
        announced.again = true;
    else if (const int error = Note(file, announced))
        return error;
    waiting.push_back(std::move(announced));
    return 0;
}

int UndoRecorder::Commit() {
    // The lines reach the file, which a killed process does not undo, and the disk where a
    // file's only other copy is to be the backup, which must not be lost to a power cut.
    const bool sync = std::exchange(syncBeforePlacing_, false);
    if (sync ? journal_.Sync() : journal_.Flush())
        return 0;
    const int error = errno;
    announced_.clear(); // their lines are lost: none of them may be placed
    return error;
}

int UndoRecorder::Place(const FileToPlace& file) {
    const std::string host = file.TargetHost();
    Announced announced;
    announced.again = true;
    if (const auto waiting = announced_.find(host); waiting != announced_.end()) {
        if (!waiting->second.empty()) {
            announced = std::move(waiting->second.front());
            waiting->second.pop_front();
        }
        if (waiting->second.empty())
            announced_.erase(waiting);
    }
    if (announced.again && placed_.contains(host))
        return platform::RenameIn(file.folder, file.temporaryName, file.targetName);
    // The target changed since its line was written (or has none yet): a line for what is
    // there now, on the disk before anything moves.
    const auto existing = platform::InspectIn(file.folder.Fd(), file.targetName);
    const bool fileThere = existing && existing->kind != platform::EntryKind::Folder;
    if (announced.again || fileThere != (announced.kind == UndoRecord::Kind::Replaced)) {
        if (const int error = Note(file, announced))
            return error;
        if (!journal_.Sync())
            return errno;
    }
    const bool replacing = announced.kind == UndoRecord::Kind::Replaced;
    if (replacing) {
        if (const int error = platform::KeepAlongside(
                {file.folder, file.targetName}, {*announced.backupFolder, announced.backupName}))
            return error;
    }
    if (const int error = platform::RenameIn(file.folder, file.temporaryName, file.targetName)) {
        if (replacing) // the old file is still in place
            platform::RemoveFileIn(announced.backupFolder->Fd(), announced.backupName,
                                   announced.backupFolder->HostOf(announced.backupName));
        return error;
    }
    placed_.insert(host);
    return 0;
}

int UndoRecorder::MakingFolder(const platform::OpenFolder& parent, const std::string& name) {
    UndoRecord record;
    record.kind = UndoRecord::Kind::FolderMade;
    record.host = parent.HostOf(name);
    return journal_.Append(record) ? 0 : errno;
}

int UndoRecorder::KeepFolder(const platform::OpenFolder& parent, const std::string& name) {
    UndoRecord record;
    record.kind = UndoRecord::Kind::FolderKept;
    record.host = parent.HostOf(name);
    platform::FolderHandle backup;
    if (const int error = BackupPlace(record.host, backup, record.backup))
        return error;
    if (!journal_.Append(record) || !journal_.Sync())
        return errno;
    return platform::MoveTree({parent, name},
                              {*backup, record.backup.substr(record.backup.rfind('/') + 1)});
}

} // namespace kortel
