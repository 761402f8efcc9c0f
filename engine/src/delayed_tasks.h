// Work that must happen a fixed time after an answer without holding up the next question: the
// follow-up message 200 ms after a once-decision and the table write-back 300 ms after an
// always-allow. Scheduler is the seam; DelayedTasks runs the tasks, in order of due time (equal
// times in the order scheduled), on one thread of its own that starts with the first task. A task
// never runs before its time and at most a few milliseconds after it: the thread lets tasks that
// fall due close together gather and runs them on one wake-up, so a run of questions answered in
// quick succession does not cost a wake-up per follow-up.
//
// Owns that thread and the queued tasks. A task must not schedule or drain on its own scheduler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace engine {

class Scheduler {
  public:
    using Task = std::function<void()>;
    virtual ~Scheduler() = default;
    // Runs `task` once `delay` has passed.
    virtual void schedule(std::chrono::milliseconds delay, Task task) = 0;
    // Returns once every task scheduled so far has run (each at its time).
    virtual void drain() = 0;
};

class DelayedTasks final : public Scheduler {
  public:
    // How late a task may run so that it shares a wake-up with those due shortly after it.
    static constexpr std::chrono::milliseconds kGather{5};

    DelayedTasks() = default;
    // Runs what is still queued, each at its time, then ends the thread.
    ~DelayedTasks() override;
    DelayedTasks(const DelayedTasks&) = delete;
    DelayedTasks& operator=(const DelayedTasks&) = delete;

    void schedule(std::chrono::milliseconds delay, Task task) override;
    void drain() override;

  private:
    using Clock = std::chrono::steady_clock;
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<Clock::time_point, uint64_t>, Task> queue_;
    uint64_t nextOrder_ = 0;
    bool running_ = false;  // a task is being run right now
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace engine
