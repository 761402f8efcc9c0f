#include "platform/file_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {

bool lockOpenFile(int fd, LockMode mode, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    struct flock request {};
    request.l_type = mode == LockMode::Shared ? F_RDLCK : F_WRLCK;
    request.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however it grows
    const Clock::time_point deadline = Clock::now() + wait;
    // The waiting variant cannot time out, and the holder may be a stuck or hostile process:
    // try, then back off briefly (holders that play fair keep the lock for milliseconds).
    std::chrono::milliseconds pause(1);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &request) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EACCES)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

}  // namespace platform
