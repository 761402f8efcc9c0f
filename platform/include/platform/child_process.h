// A program started as a direct child of this process, with one end of a connection as its
// descriptor 3: the warning dialog that the engine starts itself. The object owns the child:
// when it goes, a child that still runs is killed (SIGKILL) and reaped, so neither a stray dialog
// nor a zombie outlives it. It stays a child of the caller (no new session, no re-parenting), so
// the filter driver recognises it as the engine's own prompt.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

class ChildProcess {
  public:
    // Starts argv[0] (a path) with `argv` and the caller's environment; standard input and
    // output on /dev/null, standard error shared with the caller, `channel` as descriptor 3 and
    // no other descriptor of the caller. Empty when it cannot be started, also when the program
    // cannot be executed; *error gets the errno value.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv, int channel,
                                             int* error = nullptr);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    pid_t pid() const { return pid_; }
    // Waits until the child ends, at most until `deadline`. True when it ended (and is reaped).
    bool waitExit(std::chrono::steady_clock::time_point deadline);
    // Kills the child if it still runs and reaps it.
    void kill();

  private:
    ChildProcess(pid_t pid, UniqueFd pidFd) : pid_(pid), pidFd_(std::move(pidFd)) {}
    bool reap(bool block);

    pid_t pid_ = -1;
    UniqueFd pidFd_;  // readable once the child ended; invalid where the system has none
    bool reaped_ = false;
};

}  // namespace platform
