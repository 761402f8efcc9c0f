#include "delayed_tasks.h"

namespace engine {

DelayedTasks::~DelayedTasks() {
    drain();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void DelayedTasks::schedule(std::chrono::milliseconds delay, Task task) {
    bool earliest;
    {
        std::lock_guard lock(mutex_);
        auto key = std::make_pair(Clock::now() + delay, nextOrder_++);
        earliest = queue_.empty() || key < queue_.begin()->first;
        queue_.emplace(key, std::move(task));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    // The thread sleeps until the earliest task is due: only a new earliest one changes that.
    // (Questions answered in a row schedule tasks of equal delay, each due after the last.)
    if (earliest)
        changed_.notify_all();
}

void DelayedTasks::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !running_; });
}

void DelayedTasks::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (ending_)
                return;
            changed_.wait(lock);
            continue;
        }
        auto due = queue_.begin()->first.first;
        if (Clock::now() < due) {
            changed_.wait_until(lock, due + kGather);
            continue;
        }
        Task task = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        running_ = true;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A failed follow-up or write-back is ignored, as a failed request would be.
        }
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace engine
