// The first step of every test that runs the real filter: fanotify permission events must be
// available, and the process moves into a mount namespace of its own so that what it mounts
// there ends with it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace test_support {

// Probes fanotify permission events, then unshares the mount namespace; why that failed, or
// empty when the process now has a namespace of its own (still to be made private by the caller).
inline std::string enterOwnMountNamespace() {
    int probe = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (probe < 0)
        return std::string("fanotify permission events are not available: ") + std::strerror(errno);
    ::close(probe);
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("cannot make a private mount namespace: ") + std::strerror(errno);
    return {};
}

}  // namespace test_support
