#include "archive/ZipExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FileOps.h"

namespace kortel::zip {

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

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
    bool done = false;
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
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable taskDone;
    std::deque<std::shared_ptr<Task>> todo;
    std::deque<std::shared_ptr<Task>> order;
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
    std::size_t maxInFlight = 64;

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
                               if (stopping)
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

    void WorkerLoop() {
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::unique_lock lock(mutex);
                workAvailable.wait(lock, [&] { return stopping || !todo.empty(); });
                if (stopping)
                    return;
                task = std::move(todo.front());
                todo.pop_front();
            }
            Run(*task);
            {
                std::lock_guard lock(mutex);
                task->done = true;
            }
            taskDone.notify_all();
        }
    }

    void Submit(std::shared_ptr<Task> task) {
        {
            std::lock_guard lock(mutex);
            order.push_back(task);
            if (task->kind == Task::Kind::Extract)
                todo.push_back(std::move(task));
            else
                task->done = true;
        }
        workAvailable.notify_one();
    }

    void Pump(bool drainAll) {
        for (;;) {
            std::shared_ptr<Task> head;
            {
                std::unique_lock lock(mutex);
                if (order.empty())
                    return;
                if (!order.front()->done) {
                    if (!drainAll && order.size() <= maxInFlight)
                        return;
                    taskDone.wait(lock, [&] { return order.front()->done; });
                }
                head = order.front();
            }
            // The head stays in the order until it is settled, so that the destructor
            // removes its temporary file when settling it throws.
            Settle(*head);
            std::lock_guard lock(mutex);
            order.pop_front();
        }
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

    void Stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            todo.clear();
        }
        workAvailable.notify_all();
        for (auto& worker : workers)
            worker.join();
        workers.clear();
    }
};

ZipExtractor::ZipExtractor(const ZipReader& reader, unsigned threads, Callbacks callbacks)
    : impl_(std::make_unique<Impl>(reader)) {
    impl_->callbacks = std::move(callbacks);
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    impl_->maxInFlight = 16 + 8 * threads;
    for (unsigned i = 0; i < threads; ++i)
        impl_->workers.emplace_back([this] { impl_->WorkerLoop(); });
}

ZipExtractor::~ZipExtractor() {
    impl_->Stop();
    for (const auto& task : impl_->order)
        if (!task->temporary.empty())
            unlink(task->temporary.c_str());
}

void ZipExtractor::Add(ExtractJob job) {
    auto task = std::make_shared<Task>();
    task->job = std::move(job);
    task->displayName = task->job.displayName;
    impl_->Submit(std::move(task));
    impl_->Pump(false);
}

void ZipExtractor::AddSkipped(const std::string& displayName) {
    auto task = std::make_shared<Task>();
    task->kind = Task::Kind::Skip;
    task->displayName = displayName;
    impl_->Submit(std::move(task));
    impl_->Pump(false);
}

void ZipExtractor::AddFailure(const std::string& message) {
    auto task = std::make_shared<Task>();
    task->kind = Task::Kind::Fail;
    task->message = message;
    impl_->Submit(std::move(task));
    impl_->Pump(false);
}

void ZipExtractor::Finish() {
    impl_->Pump(true);
}

} // namespace kortel::zip
