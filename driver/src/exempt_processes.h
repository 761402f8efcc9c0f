// The processes whose opens the filter never holds, so that it cannot deadlock on itself: the
// daemon, the engine (the process that handed over the question event), root processes holding
// one of its devices open (peer credentials of the connection), and the prompt program
// ("cvprompt") the engine started. Nobody else, whatever they are connected to: a member of the
// device group who holds a device is filtered like everyone else. Guarded by its own mutex.
#pragma once

#include <sys/types.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vestrald {

struct ProcessLookup {
    std::function<bool(pid_t, pid_t)> isThreadOf;  // (process, thread id): a thread of it?
    std::function<pid_t(pid_t)> threadGroup;       // thread id -> process id (0 unknown)
    std::function<pid_t(pid_t)> parent;            // process id -> parent process id (0 unknown)
    static ProcessLookup system();
};

class ExemptProcesses {
  public:
    explicit ExemptProcesses(pid_t self, ProcessLookup lookup = ProcessLookup::system());

    // One more, or one fewer, device connection of a process; only root peers count.
    void addHolder(pid_t pid, uint32_t uid);
    void removeHolder(pid_t pid, uint32_t uid);
    // The engine's process (0: none).
    void setEngine(pid_t pid);

    // True when the opening thread `tid`, running `programPath`, must never be held.
    bool isExempt(pid_t tid, const std::string& programPath) const;

  private:
    bool isHolderLocked(pid_t pid) const { return holders_.count(pid) != 0; }
    bool isHolderThread(pid_t tid) const;

    const pid_t self_;
    const ProcessLookup lookup_;
    mutable std::mutex mutex_;
    std::map<pid_t, int> holders_;
    pid_t engine_ = 0;
};

}  // namespace vestrald
