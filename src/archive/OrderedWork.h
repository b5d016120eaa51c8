#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kortel::zip {

// Lets the owner thread run pending window messages while it works or waits: Beat() calls
// the function when at least kInterval has passed since it last did, so that the windows
// stay alive however long one file takes.
class KeepAlive {
public:
    static constexpr std::chrono::milliseconds kInterval{40};

    explicit KeepAlive(std::function<void()> pass = {}) : pass_(std::move(pass)) {}

    void Beat() {
        if (!pass_)
            return;
        if (std::chrono::steady_clock::now() - last_ < kInterval)
            return;
        pass_();
        last_ = std::chrono::steady_clock::now();
    }

private:
    std::function<void()> pass_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Runs `work` (a call that may block for long, such as a wait for the disk) on a thread of
// its own while this thread keeps `keepAlive` beating; what it throws is thrown here.
template <typename Work> void RunBeating(Work&& work, KeepAlive& keepAlive) {
    auto done = std::async(std::launch::async, std::forward<Work>(work));
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        keepAlive.Beat();
    done.get();
}

// The number of worker threads to start: as asked, or one per processor (at most 8).
inline unsigned WorkerThreadCount(unsigned requested) {
    return requested != 0 ? requested : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Items run on worker threads and come back to the owner thread strictly in the order in
// which they were submitted. The archive writer (pieces of files read and compressed, then
// written in archive order) and the extractor (entries inflated into temporary files, then
// renamed in archive order) both work this way; this keeps the locking of that hand-over in
// one place. Submit, Pump and Stop belong to the owner thread alone.
template <class Item> class OrderedWork {
public:
    OrderedWork() = default;
    ~OrderedWork() { Stop(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Starts `count` workers. Each calls makeRunner() on its own thread once, and runs every
    // item it takes with what that gave (callable with Item&, never throwing), so a worker
    // can keep its own state from item to item.
    template <class MakeRunner> void Start(unsigned count, MakeRunner makeRunner) {
        for (unsigned i = 0; i < count; ++i)
            workers_.emplace_back([this, makeRunner] { WorkerLoop(makeRunner()); });
    }

    // Drops the items no worker has taken yet and waits for the workers to end. An item a
    // worker is running is finished (a runner may look at Stopping() to cut it short).
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            todo_.clear();
        }
        workAvailable_.notify_all();
        for (auto& worker : workers_)
            worker.join();
        workers_.clear();
    }

    bool Stopping() const { return stopping_; }

    // Whether no item is in the order, settled or not.
    bool Empty() {
        std::lock_guard lock(mutex_);
        return order_.empty();
    }

    // Puts an item at the end of the order: for a worker to run, or as it is, already done.
    void Submit(Item item, bool toWorkers) {
        auto node = std::make_shared<Node>(std::move(item));
        {
            std::lock_guard lock(mutex_);
            order_.push_back(node);
            if (toWorkers)
                todo_.push_back(std::move(node));
            else
                node->done = true;
        }
        if (toWorkers)
            workAvailable_.notify_one();
    }

    // Hands the finished items at the head of the order to handle(Item&), one by one. When
    // the head is not finished yet it returns, unless drainAll is set or overBounds(number
    // of items in the order) says too much is in flight: then it waits for the head, with
    // keepAlive beating meanwhile. The head stays in the order until handle returns; when
    // handle throws, it is still there. When handle gives false, the head runs again on a
    // worker and comes back to handle when done.
    template <class OverBounds, class Handle>
    void Pump(bool drainAll, OverBounds&& overBounds, Handle&& handle, KeepAlive& keepAlive) {
        for (;;) {
            std::shared_ptr<Node> head;
            {
                std::unique_lock lock(mutex_);
                if (order_.empty())
                    return;
                head = order_.front();
                if (!head->done) {
                    if (!drainAll && !overBounds(order_.size()))
                        return;
                    while (!itemDone_.wait_for(lock, kWaitSlice, [&] { return head->done; })) {
                        lock.unlock();
                        keepAlive.Beat();
                        lock.lock();
                    }
                }
            }
            const bool settled = handle(head->item);
            std::lock_guard lock(mutex_);
            if (settled) {
                order_.pop_front();
            } else {
                head->done = false;
                todo_.push_front(head);
                workAvailable_.notify_one();
            }
        }
    }

    // Calls f(Item&) for every item still in the order, head first. Only after Stop.
    template <class F> void ForEachInOrder(F&& f) {
        std::lock_guard lock(mutex_);
        for (auto& node : order_)
            f(node->item);
    }

private:
    static constexpr std::chrono::milliseconds kWaitSlice{10};

    struct Node {
        explicit Node(Item&& value) : item(std::move(value)) {}
        Item item;
        bool done = false; // under mutex_
    };

    template <class Runner> void WorkerLoop(Runner run) {
        for (;;) {
            std::shared_ptr<Node> node;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
                if (stopping_)
                    return;
                node = std::move(todo_.front());
                todo_.pop_front();
            }
            run(node->item);
            {
                std::lock_guard lock(mutex_);
                node->done = true;
            }
            itemDone_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable itemDone_;
    std::deque<std::shared_ptr<Node>> todo_;  // waiting for a worker
    std::deque<std::shared_ptr<Node>> order_; // every item not yet handled, in order
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_;
};

} // namespace kortel::zip
