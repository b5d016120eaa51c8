#include "flows/UndoRecorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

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

bool Exists(const std::string& host) {
    struct stat info {};
    return lstat(host.c_str(), &info) == 0;
}

std::string NoBackupsText(const std::string& why) {
    return "Резервные копии этой синхронизации не сохраняются, отменить её будет нельзя: " + why;
}

} // namespace

std::unique_ptr<UndoRecorder> UndoRecorder::Start(const std::vector<std::string>& packedFolders,
                                                  UserInterface& ui) {
    const std::vector<UndoRoot> roots = UndoRoots();
    const auto root = ChooseUndoRoot(roots, packedFolders);
    if (!root) {
        ui.Message(
            NoBackupsText("все папки для них входят в папки, которые сохраняет конфигурация"));
        return nullptr;
    }
    int error = root->ownFolder.empty() ? 0 : platform::MakeOwnFolder(root->ownFolder);
    if (error == 0)
        error = platform::CreateHostFolders(root->host);
    if (error != 0) {
        ui.Message(NoBackupsText(SystemErrorText("папка " + Quoted(root->host), error)));
        return nullptr;
    }

    const std::vector<UndoRunFolder> runs = ListUndoRuns(roots);
    UndoJournalHeader header;
    header.run = runs.empty() ? 1 : runs.back().header.run + 1;
    header.started = static_cast<std::int64_t>(std::time(nullptr));
    const std::string name = RunName(static_cast<std::time_t>(header.started));
    std::string folder;
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        folder = platform::JoinHostPath(root->host,
                                        attempt == 1 ? name : name + "_" + std::to_string(attempt));
        error = mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
        if (error != EEXIST)
            break;
    }
    std::unique_ptr<UndoRecorder> recorder(new UndoRecorder(folder));
    if (error == 0 && !recorder->journal_.Create(JournalOf(folder), header))
        error = errno;
    if (error != 0) {
        ui.Message(NoBackupsText(SystemErrorText("папка " + Quoted(folder), error)));
        return nullptr;
    }
    // A failure leaves runs over, which the next Synchronize drops.
    recorder->dropping_ =
        std::async(std::launch::async, [roots] { DropOldUndoRuns(roots, kUndoRunsKept); });
    return recorder;
}

UndoRecorder::~UndoRecorder() {
    journal_.Flush();
}

void UndoRecorder::FinishDropping(const std::function<void()>& pass) {
    while (dropping_.valid() &&
           dropping_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (pass)
            pass();
    }
}

int UndoRecorder::BackupPlace(const std::string& host, std::string& relative) {
    const std::string mirror = MirrorPath(host);
    const std::size_t slash = mirror.rfind('/');
    if (slash != std::string::npos) {
        const std::string parent = folder_ + "/" + mirror.substr(0, slash);
        if (!madeFolders_.contains(parent)) {
            if (const int error = platform::CreateHostFolders(parent))
                return error;
            madeFolders_.insert(parent);
        }
    }
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        relative = attempt == 1 ? mirror : mirror + "~" + std::to_string(attempt);
        if (!Exists(folder_ + "/" + relative))
            return 0;
    }
    return EEXIST;
}

int UndoRecorder::Place(const std::string& temporaryHost, const std::string& targetHost) {
    if (placed_.contains(targetHost))
        return platform::RenameFile(temporaryHost, targetHost);
    const auto stamp = StampOf(temporaryHost); // the same file once renamed
    if (!stamp)
        return errno;
    UndoRecord record;
    record.host = targetHost;
    record.placed = *stamp;
    const auto existing = platform::InspectPath(targetHost, platform::Links::DoNotFollow);
    if (!existing || existing->kind == platform::EntryKind::Folder) {
        // Nothing to keep (a folder in the way makes the rename fail).
        record.kind = UndoRecord::Kind::Created;
        if (!journal_.AppendSoon(record))
            return errno;
        const int error = platform::RenameFile(temporaryHost, targetHost);
        if (error == 0)
            placed_.insert(targetHost);
        return error;
    }
    record.kind = UndoRecord::Kind::Replaced;
    if (const int error = BackupPlace(targetHost, record.backup))
        return error;
    const std::string backup = folder_ + "/" + record.backup;
    if (const int error = platform::KeepAlongside(targetHost, backup))
        return error;
    if (!journal_.Append(record)) {
        const int error = errno;
        platform::RemoveFile(backup);
        return error;
    }
    const int error = platform::RenameFile(temporaryHost, targetHost);
    if (error != 0) {
        platform::RemoveFile(backup); // the old file is still in place
        return error;
    }
    placed_.insert(targetHost);
    return 0;
}

void UndoRecorder::FolderMade(const std::string& folderHost) {
    UndoRecord record;
    record.kind = UndoRecord::Kind::FolderMade;
    record.host = folderHost;
    journal_.Append(record); // without it an undo leaves the folder, empty
}

int UndoRecorder::KeepFolder(const std::string& folderHost) {
    UndoRecord record;
    record.kind = UndoRecord::Kind::FolderKept;
    record.host = folderHost;
    if (const int error = BackupPlace(folderHost, record.backup))
        return error;
    if (!journal_.Append(record))
        return errno;
    return platform::MoveTree(folderHost, folder_ + "/" + record.backup);
}

} // namespace kortel
