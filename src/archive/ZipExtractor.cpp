#include "archive/ZipExtractor.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>

#include "archive/OrderedWork.h"
#include "archive/UnchangedTarget.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"

namespace kortel::zip {

namespace {

// A batch ends at so many files, or so long after its first file: its commit may wait for
// the disk, which should happen a few times a second at most, while the window still shows
// progress and few temporary files wait.
constexpr std::size_t kBatchFiles = 256;
constexpr std::chrono::milliseconds kBatchWait{200};

struct WriteFailure {
    int error;
};
struct Stopped {};

struct Task {
    enum class Kind { Extract, Skip, Fail } kind = Kind::Extract;
    ExtractJob job;
    std::string displayName;
    std::string message; // Fail
    // results of the worker
    std::string temporary;        // written and waiting to be placed: its name in the folder
    std::string writeFailure;     // the file could not be written
    std::string damage;           // the entry's data are damaged
    bool contentFailed = false;   // the damage: the content did not check out
    bool passwordRefused = false; // the damage: an AES verifier refused the password
    bool unchanged = false;       // the target holds the entry already: nothing is written
    std::optional<platform::FileStamp> held; // unchanged: the target's stamp as it was found
    std::optional<std::size_t> recordedLine; // unchanged: the record's line that showed it
};

// The permissions of the restored file. The mode a Unix entry stores, never wider than the
// umask allows (and never setuid, setgid or sticky). Without one, as before: those of the
// file it replaces (`replaced`), else of a new file (`created`), read-only as the entry's
// DOS attribute says.
std::uint32_t RestoredPermissions(const ZipEntry& entry, std::optional<std::uint32_t> replaced,
                                  std::uint32_t created, mode_t creationMask) {
    if (const auto unixMode = entry.UnixMode())
        return *unixMode & 0777 & ~static_cast<std::uint32_t>(creationMask);
    std::uint32_t mode = (replaced ? *replaced : created) & 0777;
    if (entry.IsReadOnly())
        mode &= ~0222u;
    else
        mode |= 0200u;
    return mode;
}

// Removes the temporary file of a task, if it has one.
void RemoveTemporary(Task& task) {
    if (task.temporary.empty())
        return;
    const platform::OpenFolder& folder = *task.job.folder;
    platform::RemoveFileIn(folder.Fd(), task.temporary, folder.HostOf(task.temporary));
    task.temporary.clear();
}

} // namespace

struct ZipExtractor::Impl {
    const ZipReader& reader;
    Callbacks callbacks;
    KeepAlive keepAlive;
    std::size_t maxInFlight = 64;
    mode_t creationMask = platform::FileCreationMask(); // what restored modes may not widen
    // Files checked and announced, waiting for their batch to be placed, in archive order.
    std::deque<Task> batch;
    std::chrono::steady_clock::time_point batchStarted;
    std::atomic<std::uint64_t> inflated{0}; // by the workers
    std::uint64_t inflatedTold = 0;         // of that, told to onBytes
    // Every entry not yet settled, in archive order. Declared last, so that its workers end
    // before anything else here goes.
    OrderedWork<Task> work;

    explicit Impl(const ZipReader& r) : reader(r) {}

    std::string WriteFailureText(const std::string& displayName, int error) const {
        return SystemErrorText("Не удаётся записать файл " + Quoted(displayName), error);
    }

    // On a worker: the entry into a temporary file beside its target, or only read through;
    // nothing for an entry whose target holds it already.
    void Run(Task& task) {
        task.temporary.clear();
        task.writeFailure.clear();
        task.damage.clear();
        task.contentFailed = false;
        task.passwordRefused = false;
        task.unchanged = false;
        task.held.reset();
        task.recordedLine.reset();
        const ExtractJob& job = task.job;
        bool restoring = job.folder != nullptr;
        platform::FileStamp held;
        if (restoring && TargetHoldsEntry(
                             *job.folder, job.targetName, job.entry, RestoredFileOf(job),
                             [this] { return !work.Stopping(); }, held)) {
            task.unchanged = true;
            task.held = held;
            if (!job.passwordOnTrial) {
                inflated.fetch_add(job.entry.size, std::memory_order_relaxed); // as if inflated
                return;
            }
            // No entry has proven the password yet: this one is read through and checked
            // without being written, so that a wrong password is found out here as it
            // would be when writing, and not only at the first entry that differs.
            restoring = false;
        }
        platform::HostFile file;
        if (restoring && !file.CreateIn(job.folder->Fd(), job.folder->Host(), job.targetName)) {
            task.writeFailure = WriteFailureText(job.displayName, errno);
            return;
        }
        try {
            reader.Extract(job.entry, job.dataOffset, job.cipher,
                           [&](const unsigned char* data, std::size_t size) {
                               if (work.Stopping())
                                   throw Stopped{};
                               if (restoring && !file.Write(data, size))
                                   throw WriteFailure{errno};
                               inflated.fetch_add(size, std::memory_order_relaxed);
                           });
            if (restoring)
                Complete(file, job);
        } catch (const WriteFailure& failure) {
            task.writeFailure = WriteFailureText(job.displayName, failure.error);
        } catch (const Stopped&) {
        } catch (const ZipWrongPassword& error) {
            task.damage = error.what();
            task.contentFailed = true;
            task.passwordRefused = true;
        } catch (const ZipContentError& error) {
            task.damage = error.what();
            task.contentFailed = true;
        } catch (const std::exception& error) {
            task.damage = error.what();
        }
        if (!restoring)
            return;
        task.temporary = file.Name();
        if (task.writeFailure.empty() && task.damage.empty() && !work.Stopping())
            return;
        file.Close();
        RemoveTemporary(task);
    }

    // What restoring the entry of a job would leave in its target (UnchangedTarget.h).
    RestoredFile RestoredFileOf(const ExtractJob& job) const {
        RestoredFile restored;
        restored.modified = job.modified;
        restored.permissions = [this, &job](std::uint32_t replaced) {
            return RestoredPermissions(job.entry, replaced, 0, creationMask);
        };
        return restored;
    }

    // The stored attributes and time of a written file, and its close.
    void Complete(platform::HostFile& file, const ExtractJob& job) {
        const auto created = file.Info();
        if (!created)
            throw WriteFailure{errno};
        std::optional<std::uint32_t> replaced;
        if (const auto existing = platform::InspectIn(job.folder->Fd(), job.targetName);
            existing && existing->kind == platform::EntryKind::File)
            replaced = existing->permissions;
        if (!file.SetPermissions(
                RestoredPermissions(job.entry, replaced, created->permissions, creationMask)))
            throw WriteFailure{errno};
        file.SetTimes(job.modified, job.modified);
        if (!file.Close())
            throw WriteFailure{errno};
    }

    void Submit(Task task) {
        const bool toWorkers = task.kind == Task::Kind::Extract && !task.unchanged;
        work.Submit(std::move(task), toWorkers);
        Pump(false);
    }

    void Pump(bool drainAll) {
        // The head stays in the order until it is settled, so that the destructor removes
        // its temporary file when settling it throws.
        work.Pump(
            drainAll, [this](std::size_t tasks) { return tasks > maxInFlight; },
            [this](Task& head) {
                const bool settled = Settle(head);
                keepAlive.Beat();
                return settled;
            },
            keepAlive);
    }

    static FileToPlace FileOf(const Task& task) {
        return {*task.job.folder, task.temporary, task.job.targetName};
    }

    // On the calling thread, in archive order: true when the entry is settled, false when
    // it is to run again (Retry, or another password).
    bool Settle(Task& task) {
        const bool clean = task.kind == Task::Kind::Extract && task.damage.empty() &&
                           task.writeFailure.empty() && task.job.folder;
        if (!clean)
            PlaceBatch(); // what comes before is told first
        if (task.kind == Task::Kind::Fail)
            throw ZipDataError(task.message);
        if (task.kind == Task::Kind::Skip)
            return Done(task.displayName, false);
        const std::string& name = task.job.displayName;
        if (!task.damage.empty()) {
            const bool wrongPassword =
                task.passwordRefused || (task.contentFailed && task.job.passwordOnTrial);
            if (!wrongPassword || !callbacks.onWrongPassword)
                throw ZipDataError(task.damage);
            auto cipher = callbacks.onWrongPassword(task.job);
            if (!cipher)
                return Done(name, false);
            task.job.cipher = std::move(cipher);
            return false;
        }
        if (task.writeFailure.empty()) {
            if (!task.job.folder)
                return Done(name, true);
            if (task.unchanged)
                return LeaveUnchanged(task);
            const int error = Announce(task);
            if (error == 0)
                return true;
            task.writeFailure = WriteFailureText(name, error);
            RemoveTemporary(task);
        }
        PlaceBatch();
        const FileErrorChoice choice = Ask(name, task.writeFailure);
        if (choice == FileErrorChoice::Abort)
            throw Error(task.writeFailure);
        if (choice == FileErrorChoice::Ignore)
            return Done(name, false);
        return false;
    }

    FileErrorChoice Ask(const std::string& name, const std::string& failure) {
        return callbacks.onWriteError ? callbacks.onWriteError(name, failure)
                                      : FileErrorChoice::Abort;
    }

    // A checked file joins the batch, and the batch goes in place when it is full or has
    // waited long enough; without a placement it is renamed over its target at once. 0,
    // or an errno value when it cannot (its temporary file then stays with the task).
    int Announce(Task& task) {
        if (!callbacks.placement) {
            const int error =
                platform::RenameIn(*task.job.folder, task.temporary, task.job.targetName);
            if (error != 0)
                return error;
            task.temporary.clear();
            TellPlaced(task);
            Done(task.job.displayName, true);
            return 0;
        }
        if (const int error = callbacks.placement->Announce(FileOf(task)))
            return error;
        if (batch.empty())
            batchStarted = std::chrono::steady_clock::now();
        batch.push_back(std::move(task));
        task.temporary.clear(); // it goes with the batch now
        if (batch.size() >= kBatchFiles)
            PlaceBatch();
        return 0;
    }

    // An entry whose target holds it already is done as if written, nothing announced or
    // placed; after the files of the batch before it, so that onFileDone keeps the order.
    bool LeaveUnchanged(Task& task) {
        if (callbacks.restored && task.recordedLine)
            callbacks.restored->Confirm(*task.recordedLine);
        else if (callbacks.restored && task.held)
            callbacks.restored->Held(task.job.folder->HostOf(task.job.targetName), *task.held,
                                     task.job.entry.crc);
        if (batch.empty())
            return Done(task.job.displayName, true);
        batch.push_back(std::move(task));
        if (batch.size() >= kBatchFiles)
            PlaceBatch();
        return true;
    }

    // Places the batch when it has waited long enough: called while the calling thread
    // waits for the workers, and after each entry.
    void PlaceBatchWhenDue() {
        if (!batch.empty() && std::chrono::steady_clock::now() - batchStarted >= kBatchWait)
            PlaceBatch();
    }

    // Commits the batch and places its files in order. A file that cannot be placed brings
    // the file error box: Retry announces, commits and places it again, Ignore leaves it out,
    // Abort throws (the destructor removes the temporary files left in the batch).
    void PlaceBatch() {
        if (batch.empty())
            return;
        FilePlacement& placement = *callbacks.placement;
        const int committed = placement.Commit();
        while (!batch.empty()) {
            Task& task = batch.front();
            if (task.unchanged) {
                const std::string name = std::move(task.job.displayName);
                batch.pop_front();
                Done(name, true);
                continue;
            }
            const FileToPlace file = FileOf(task);
            int error = committed != 0 ? committed : placement.Place(file);
            while (error != 0) {
                const std::string failure = WriteFailureText(task.job.displayName, error);
                const FileErrorChoice choice = Ask(task.job.displayName, failure);
                if (choice == FileErrorChoice::Abort)
                    throw Error(failure);
                if (choice == FileErrorChoice::Ignore) {
                    RemoveTemporary(task);
                    break;
                }
                error = placement.Announce(file);
                if (error == 0)
                    error = placement.Commit();
                if (error == 0)
                    error = placement.Place(file);
            }
            if (error == 0) {
                task.temporary.clear();
                TellPlaced(task);
            }
            const std::string name = std::move(task.job.displayName);
            batch.pop_front();
            Done(name, error == 0);
        }
    }

    // Tells the record of restored files of a file just placed.
    void TellPlaced(const Task& task) {
        if (callbacks.restored)
            callbacks.restored->Placed(task.job.folder, task.job.targetName, task.job.entry.crc);
    }

    // Tells onBytes what the workers have inflated since it last heard.
    void TellBytes() {
        const std::uint64_t now = inflated.load(std::memory_order_relaxed);
        if (now != inflatedTold && callbacks.onBytes)
            callbacks.onBytes(now - inflatedTold);
        inflatedTold = now;
    }

    bool Done(const std::string& name, bool written) {
        TellBytes();
        if (callbacks.onFileDone)
            callbacks.onFileDone(name, written);
        return true;
    }
};

ZipExtractor::ZipExtractor(const ZipReader& reader, unsigned threads, Callbacks callbacks)
    : impl_(std::make_unique<Impl>(reader)) {
    impl_->callbacks = std::move(callbacks);
    Impl* impl = impl_.get();
    impl_->keepAlive = KeepAlive([impl] {
        impl->PlaceBatchWhenDue();
        impl->TellBytes();
        if (impl->callbacks.keepAlive)
            impl->callbacks.keepAlive();
    });
    threads = WorkerThreadCount(threads);
    impl_->maxInFlight = 16 + 8 * threads;
    impl_->work.Start(threads, [impl] { return [impl](Task& task) { impl->Run(task); }; });
}

ZipExtractor::~ZipExtractor() {
    impl_->work.Stop();
    impl_->work.ForEachInOrder([](Task& task) { RemoveTemporary(task); });
    for (Task& task : impl_->batch)
        RemoveTemporary(task);
}

void ZipExtractor::Add(ExtractJob job) {
    Task task;
    task.displayName = job.displayName;
    task.job = std::move(job);
    impl_->Submit(std::move(task));
}

bool ZipExtractor::AddHeld(const ExtractJob& job) {
    RestoredFiles* record = impl_->callbacks.restored;
    if (!record || !job.folder || job.passwordOnTrial)
        return false;
    const auto recorded = RecordShowsEntry(*record, *job.folder, job.targetName, job.entry,
                                           impl_->RestoredFileOf(job));
    if (!recorded)
        return false;
    impl_->inflated.fetch_add(job.entry.size, std::memory_order_relaxed); // as if inflated
    // Nothing before it waits: it is settled at once (in an unchanged tree every entry is).
    if (impl_->batch.empty() && impl_->work.Empty()) {
        record->Confirm(recorded->line);
        impl_->Done(job.displayName, true);
        return true;
    }
    Task task;
    task.displayName = job.displayName;
    task.job = job;
    task.unchanged = true;
    task.recordedLine = recorded->line;
    impl_->Submit(std::move(task));
    return true;
}

void ZipExtractor::AddSkipped(const std::string& displayName) {
    Task task;
    task.kind = Task::Kind::Skip;
    task.displayName = displayName;
    impl_->Submit(std::move(task));
}

void ZipExtractor::AddFailure(const std::string& message) {
    Task task;
    task.kind = Task::Kind::Fail;
    task.message = message;
    impl_->Submit(std::move(task));
}

void ZipExtractor::Finish() {
    impl_->Pump(true);
    impl_->PlaceBatch();
}

} // namespace kortel::zip
