/*
 * Turns SIGTERM and SIGINT into bytes on a self-pipe, so a loop that polls descriptors can notice
 * termination. terminationSignalFd makes the pipe and installs both handlers on its first call
 * only, and returns the read end, or -1 when the pipe could not be made. drainTerminationSignals
 * empties the pipe once the signal has been seen.
 */
#include "platform/termination_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {

namespace {

int pipeFds[2] = {-1, -1};

void onTerminationSignal(int) {
    // The handler keeps errno, so the interrupted code never sees the value left by write.
    int saved = errno;
    char byte = 1;
    // A full pipe already says "terminate"; the byte may be dropped.
    [[maybe_unused]] ssize_t ignored = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

}  // namespace

int terminationSignalFd() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Both ends are non-blocking: the handler never stalls on a full pipe, and the draining
        // loop stops when the pipe is empty.
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
            pipeFds[0] = pipeFds[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    });
    return pipeFds[0];
}

void drainTerminationSignals() {
    if (pipeFds[0] < 0)
        return;
    char bytes[64];
    while (::read(pipeFds[0], bytes, sizeof(bytes)) > 0) {
    }
}

}  // namespace platform
