#include "platform/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

namespace {

constexpr int kChannelFd = 3;

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void execChild(char* const* argv, int channel, int statusFd) {
    // Out of the way of 0 to 3 first, whatever numbers the two descriptors have now.
    int movedChannel = ::fcntl(channel, F_DUPFD_CLOEXEC, 10);
    int movedStatus = ::fcntl(statusFd, F_DUPFD_CLOEXEC, 10);
    if (movedChannel < 0 || movedStatus < 0)
        ::_exit(127);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 ||
        ::dup2(movedChannel, kChannelFd) < 0)
        ::_exit(127);
    // Nothing else the caller holds open may reach the dialog.
    ::syscall(SYS_close_range, 4u, ~0u, CLOSE_RANGE_CLOEXEC);
    sigset_t all;
    sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGCHLD})
        ::sigaction(signal, &standard, nullptr);
    ::execve(argv[0], argv, environ);
    int error = errno;
    ssize_t ignored = ::write(movedStatus, &error, sizeof(error));
    (void)ignored;
    ::_exit(127);
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, int channel,
                                                int* error) {
    auto fail = [error](int code) -> std::optional<ChildProcess> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    if (argv.empty() || argv[0].empty() || channel < 0)
        return fail(EINVAL);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int statusPipe[2];
    if (::pipe2(statusPipe, O_CLOEXEC) != 0)
        return fail(errno);
    UniqueFd statusRead(statusPipe[0]), statusWrite(statusPipe[1]);

    pid_t child = ::fork();
    if (child < 0)
        return fail(errno);
    if (child == 0)
        execChild(args.data(), channel, statusWrite.get());
    statusWrite.reset();

    UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    ChildProcess process(child, std::move(pidFd));
    // The status pipe closes on a successful exec and carries errno when exec failed.
    int execError = 0;
    ssize_t n;
    do {
        n = ::read(statusRead.get(), &execError, sizeof(execError));
    } while (n < 0 && errno == EINTR);
    if (n == sizeof(execError))
        return fail(execError);  // `process` reaps the child that failed to exec
    if (error)
        *error = 0;
    return process;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidFd_(std::move(other.pidFd_)),
      reaped_(std::exchange(other.reaped_, true)) {}

bool ChildProcess::reap(bool block) {
    if (reaped_ || pid_ <= 0)
        return true;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    // ECHILD: reaped by the system already (SIGCHLD ignored in this process).
    if (rc == pid_ || (rc < 0 && errno == ECHILD))
        reaped_ = true;
    return reaped_;
}

bool ChildProcess::waitExit(std::chrono::steady_clock::time_point deadline) {
    while (!reap(false)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (pidFd_) {
            pollfd waiter{pidFd_.get(), POLLIN, 0};
            int rc = ::poll(&waiter, 1, static_cast<int>(std::min<long>(left.count(), 1000000)));
            if (rc < 0 && errno != EINTR)
                pidFd_.reset();  // fall back to looking now and then
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    return true;
}

void ChildProcess::kill() {
    if (reaped_ || pid_ <= 0)
        return;
    if (!reap(false)) {
        // Through the descriptor where there is one, so a reused pid is never hit.
        if (!pidFd_ || ::syscall(SYS_pidfd_send_signal, pidFd_.get(), SIGKILL, nullptr, 0) != 0)
            ::kill(pid_, SIGKILL);
        reap(true);
    }
}

}  // namespace platform
