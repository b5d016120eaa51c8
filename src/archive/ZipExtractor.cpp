#include "archive/ZipExtractor.h"

#include <cerrno>

#include "archive/OrderedWork.h"
#include "platform/Error.h"
#include "platform/FileOps.h"
#include "platform/HostFile.h"

namespace kortel::zip {

namespace {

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
    std::string temporary;      // written and waiting for its rename
    std::string writeFailure;   // the file could not be written
    std::string damage;         // the entry's data are damaged
    bool contentFailed = false; // the damage: the content did not check out
};

// The permissions of the restored file: those of the file it replaces (or of a new file),
// read-only as the entry says, executable when a Unix entry was.
std::uint32_t RestoredPermissions(const ZipEntry& entry, const std::string& target,
                                  std::uint32_t created) {
    std::uint32_t mode = created & 0777;
    if (const auto existing = platform::InspectPath(target);
        existing && existing->kind == platform::EntryKind::File)
        mode = existing->permissions & 0777;
    if (entry.IsReadOnly())
        mode &= ~0222u;
    else
        mode |= 0200u;
    if (auto unixMode = entry.UnixMode(); unixMode && (*unixMode & 0100))
        mode |= (mode & 0444) >> 2;
    return mode;
}

} // namespace

struct ZipExtractor::Impl {
    const ZipReader& reader;
    Callbacks callbacks;
    KeepAlive keepAlive;
    std::size_t maxInFlight = 64;
    // Every entry not yet settled, in archive order. Declared last, so that its workers end
    // before anything else here goes.
    OrderedWork<Task> work;

    explicit Impl(const ZipReader& r) : reader(r) {}

    std::string WriteFailureText(const std::string& displayName, int error) const {
        return SystemErrorText("Не удаётся записать файл " + Quoted(displayName), error);
    }

    // On a worker: the entry into a temporary file beside its target, or only read through.
    void Run(Task& task) {
        task.temporary.clear();
        task.writeFailure.clear();
        task.damage.clear();
        task.contentFailed = false;
        const ExtractJob& job = task.job;
        const bool restoring = !job.targetHost.empty();
        platform::HostFile file;
        if (restoring && !file.CreateBeside(job.targetHost)) {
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
                           });
            if (restoring)
                Complete(file, job);
        } catch (const WriteFailure& failure) {
            task.writeFailure = WriteFailureText(job.displayName, failure.error);
        } catch (const Stopped&) {
        } catch (const ZipContentError& error) {
            task.damage = error.what();
            task.contentFailed = true;
        } catch (const std::exception& error) {
            task.damage = error.what();
        }
        if (!restoring)
            return;
        if (task.writeFailure.empty() && task.damage.empty() && !work.Stopping()) {
            task.temporary = file.Path();
            return;
        }
        file.Close();
        platform::RemoveFile(file.Path());
    }

    // The stored attributes and time of a written file, and its close.
    void Complete(platform::HostFile& file, const ExtractJob& job) {
        const auto created = file.Info();
        if (!created)
            throw WriteFailure{errno};
        if (!file.SetPermissions(
                RestoredPermissions(job.entry, job.targetHost, created->permissions)))
            throw WriteFailure{errno};
        file.SetTimes(job.modified, job.modified);
        if (!file.Close())
            throw WriteFailure{errno};
    }

    void Submit(Task task) {
        const bool toWorkers = task.kind == Task::Kind::Extract;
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

    // On the calling thread, in archive order: true when the entry is settled, false when
    // it is to run again (Retry, or another password).
    bool Settle(Task& task) {
        if (task.kind == Task::Kind::Fail)
            throw ZipDataError(task.message);
        if (task.kind == Task::Kind::Skip)
            return Done(task.displayName, false);
        const std::string& name = task.job.displayName;
        if (!task.damage.empty()) {
            if (!task.contentFailed || !task.job.passwordOnTrial || !callbacks.onWrongPassword)
                throw ZipDataError(task.damage);
            auto cipher = callbacks.onWrongPassword(task.job);
            if (!cipher)
                return Done(name, false);
            task.job.cipher = std::move(cipher);
            return false;
        }
        if (task.writeFailure.empty()) {
            if (task.job.targetHost.empty())
                return Done(name, true);
            const int error = callbacks.place
                                  ? callbacks.place(task.temporary, task.job.targetHost)
                                  : platform::RenameFile(task.temporary, task.job.targetHost);
            if (error == 0) {
                task.temporary.clear();
                return Done(name, true);
            }
            task.writeFailure = WriteFailureText(name, error);
            platform::RemoveFile(task.temporary);
            task.temporary.clear();
        }
        const FileErrorChoice choice = callbacks.onWriteError
                                           ? callbacks.onWriteError(name, task.writeFailure)
                                           : FileErrorChoice::Abort;
        if (choice == FileErrorChoice::Abort)
            throw Error(task.writeFailure);
        if (choice == FileErrorChoice::Ignore)
            return Done(name, false);
        return false;
    }

    bool Done(const std::string& name, bool written) {
        if (callbacks.onFileDone)
            callbacks.onFileDone(name, written);
        return true;
    }
};

ZipExtractor::ZipExtractor(const ZipReader& reader, unsigned threads, Callbacks callbacks)
    : impl_(std::make_unique<Impl>(reader)) {
    impl_->callbacks = std::move(callbacks);
    impl_->keepAlive = KeepAlive(impl_->callbacks.keepAlive);
    threads = WorkerThreadCount(threads);
    impl_->maxInFlight = 16 + 8 * threads;
    Impl* impl = impl_.get();
    impl_->work.Start(threads, [impl] { return [impl](Task& task) { impl->Run(task); }; });
}

ZipExtractor::~ZipExtractor() {
    impl_->work.Stop();
    impl_->work.ForEachInOrder([](const Task& task) {
        if (!task.temporary.empty())
            platform::RemoveFile(task.temporary);
    });
}

void ZipExtractor::Add(ExtractJob job) {
    Task task;
    task.displayName = job.displayName;
    task.job = std::move(job);
    impl_->Submit(std::move(task));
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
}

} // namespace kortel::zip
