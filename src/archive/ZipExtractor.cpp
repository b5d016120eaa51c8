#include "archive/ZipExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive/OrderedWork.h"
#include "platform/Error.h"
#include "platform/FileOps.h"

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
    std::string temporary;    // written and waiting for its rename
    std::string writeFailure; // the file could not be written
    std::string damage;       // the entry's data are damaged
};

// The permissions of the restored file: those of the file it replaces (or of a new file),
// read-only as the entry says, executable when a Unix entry was.
mode_t RestoredMode(const ZipEntry& entry, const std::string& target, mode_t created) {
    struct stat existing {};
    mode_t mode = created & 0777;
    if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 0777;
    if (entry.IsReadOnly())
        mode &= ~static_cast<mode_t>(0222);
    else
        mode |= S_IWUSR;
    if (auto unixMode = entry.UnixMode(); unixMode && (*unixMode & 0100))
        mode |= (mode & 0444) >> 2;
    return mode;
}

} // namespace

struct ZipExtractor::Impl {
    const ZipReader& reader;
    Callbacks callbacks;
    std::size_t maxInFlight = 64;
    // Every entry not yet settled, in archive order. Declared last, so that its workers end
    // before anything else here goes.
    OrderedWork<Task> work;

    explicit Impl(const ZipReader& r) : reader(r) {}

    void Run(Task& task) {
        task.temporary.clear();
        task.writeFailure.clear();
        task.damage.clear();
        const ExtractJob& job = task.job;
        std::string temporary;
        const int fd = platform::CreateTemporaryBeside(job.targetHost, temporary);
        if (fd < 0) {
            task.writeFailure =
                SystemErrorText("Не удаётся записать файл " + Quoted(job.displayName), errno);
            return;
        }
        const auto fail = [&](auto&& record) {
            close(fd);
            unlink(temporary.c_str());
            record();
        };
        try {
            reader.Extract(job.entry, job.dataOffset, job.cipher,
                           [&](const unsigned char* data, std::size_t size) {
                               if (work.Stopping())
                                   throw Stopped{};
                               while (size > 0) {
                                   const ssize_t n = write(fd, data, size);
                                   if (n < 0) {
                                       if (errno == EINTR)
                                           continue;
                                       throw WriteFailure{errno};
                                   }
                                   data += n;
                                   size -= static_cast<std::size_t>(n);
                               }
                           });
            struct stat created {};
            if (fstat(fd, &created) != 0)
                throw WriteFailure{errno};
            if (fchmod(fd, RestoredMode(job.entry, job.targetHost, created.st_mode)) != 0)
                throw WriteFailure{errno};
            const timespec times[2] = {{job.modified, 0}, {job.modified, 0}};
            futimens(fd, times);
        } catch (const WriteFailure& failure) {
            fail([&] {
                task.writeFailure = SystemErrorText(
                    "Не удаётся записать файл " + Quoted(job.displayName), failure.error);
            });
            return;
        } catch (const Stopped&) {
            fail([] {});
            return;
        } catch (const std::exception& error) {
            fail([&] { task.damage = error.what(); });
            return;
        }
        if (close(fd) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            task.writeFailure =
                SystemErrorText("Не удаётся записать файл " + Quoted(job.displayName), error);
            return;
        }
        task.temporary = temporary;
    }

    void Submit(Task task) {
        const bool toWorkers = task.kind == Task::Kind::Extract;
        work.Submit(std::move(task), toWorkers);
    }

    void Pump(bool drainAll) {
        // The head stays in the order until it is settled, so that the destructor removes
        // its temporary file when settling it throws.
        work.Pump(
            drainAll, [this](std::size_t tasks) { return tasks > maxInFlight; },
            [this](Task& head) { Settle(head); });
    }

    void Settle(Task& task) {
        if (task.kind == Task::Kind::Fail)
            throw ZipDataError(task.message);
        if (task.kind == Task::Kind::Skip) {
            Done(task.displayName, false);
            return;
        }
        const std::string& name = task.job.displayName;
        for (;;) {
            if (!task.damage.empty())
                throw ZipDataError(task.damage);
            if (task.writeFailure.empty()) {
                if (rename(task.temporary.c_str(), task.job.targetHost.c_str()) == 0) {
                    task.temporary.clear();
                    Done(name, true);
                    return;
                }
                task.writeFailure =
                    SystemErrorText("Не удаётся записать файл " + Quoted(name), errno);
                unlink(task.temporary.c_str());
                task.temporary.clear();
            }
            const ReadFailureChoice choice = callbacks.onWriteError
                                                 ? callbacks.onWriteError(name, task.writeFailure)
                                                 : ReadFailureChoice::Abort;
            if (choice == ReadFailureChoice::Abort)
                throw Error(task.writeFailure);
            if (choice == ReadFailureChoice::Ignore) {
                Done(name, false);
                return;
            }
            Run(task);
        }
    }

    void Done(const std::string& name, bool written) {
        if (callbacks.onFileDone)
            callbacks.onFileDone(name, written);
    }
};

ZipExtractor::ZipExtractor(const ZipReader& reader, unsigned threads, Callbacks callbacks)
    : impl_(std::make_unique<Impl>(reader)) {
    impl_->callbacks = std::move(callbacks);
    threads = WorkerThreadCount(threads);
    impl_->maxInFlight = 16 + 8 * threads;
    Impl* impl = impl_.get();
    impl_->work.Start(threads, [impl] { return [impl](Task& task) { impl->Run(task); }; });
}

ZipExtractor::~ZipExtractor() {
    impl_->work.Stop();
    impl_->work.ForEachInOrder([](const Task& task) {
        if (!task.temporary.empty())
            unlink(task.temporary.c_str());
    });
}

void ZipExtractor::Add(ExtractJob job) {
    Task task;
    task.job = std::move(job);
    task.displayName = task.job.displayName;
    impl_->Submit(std::move(task));
    impl_->Pump(false);
}

void ZipExtractor::AddSkipped(const std::string& displayName) {
    Task task;
    task.kind = Task::Kind::Skip;
    task.displayName = displayName;
    impl_->Submit(std::move(task));
    impl_->Pump(false);
}

void ZipExtractor::AddFailure(const std::string& message) {
    Task task;
    task.kind = Task::Kind::Fail;
    task.message = message;
    impl_->Submit(std::move(task));
    impl_->Pump(false);
}

void ZipExtractor::Finish() {
    impl_->Pump(true);
}

} // namespace kortel::zip
