/*
 * Tells whether named devices are being served, and waits until they all are. deviceAccepts probes
 * one name by connecting to its socket in the device folder. waitForDevices repeats that probe for
 * every name. Between rounds it sleeps in poll on three things: an inotify descriptor that
 * FolderWatch keeps on the folder (or on its parent while the folder is missing), a caller's
 * abandon descriptor, and a recheck timeout. Arming the watch before each probe round means a name
 * published just after the probe still wakes the poll.
 */
#include "platform/device_readiness.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/device_channel.h"
#include "socket_io.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound on each poll sleep, so names are probed again at least every 100 ms even with no
// inotify event, for instance when inotify_init1 failed and fd() is negative, which poll ignores.
constexpr std::chrono::milliseconds kRecheck{100};

// True for an empty list, as std::all_of is, so waitForDevices then returns Ready at once.
bool allAccept(const std::vector<std::string>& names) {
    return std::all_of(names.begin(), names.end(),
                       [](const std::string& name) { return deviceAccepts(name); });
}

// Watches the device folder for new names, or its parent for the folder, while it is missing.
class FolderWatch {
  public:
    explicit FolderWatch(std::string folder)
        : folder_(std::move(folder)), inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        size_t slash = folder_.find_last_of('/');
        // "/run/dev" gives "/run", "/dev" gives "/", and a bare "dev" gives ".".
        parent_ = slash == std::string::npos ? "." : slash == 0 ? "/" : folder_.substr(0, slash);
    }

    int fd() const { return inotify_.get(); }

    // Call before each check, so that nothing published after the check goes unseen.
    void arm() {
        // While the folder is missing its watch fails on every call; the parent watch is added
        // once and stays, so the folder's creation wakes the loop.
        if (!inotify_ || folderWatch_ >= 0)
            return;
        folderWatch_ = ::inotify_add_watch(inotify_.get(), folder_.c_str(),
                                           IN_MOVED_TO | IN_CREATE | IN_ATTRIB | IN_ONLYDIR);
        if (folderWatch_ < 0 && parentWatch_ < 0)
            parentWatch_ = ::inotify_add_watch(inotify_.get(), parent_.c_str(),
                                               IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
    }

    // Reads what happened; a folder that went away is watched anew at the next arm.
    void drain() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = ::read(inotify_.get(), buffer, sizeof(buffer));
            // The descriptor is non-blocking, so an empty queue (EAGAIN) ends the drain.
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // IN_IGNORED on the folder's watch means the kernel dropped it, for example
                // because the folder was removed; clearing the id lets arm add it again.
                if (event->wd == folderWatch_ && (event->mask & IN_IGNORED))
                    folderWatch_ = -1;
                // Each record is the fixed header followed by a name field of len bytes.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    std::string folder_, parent_;
    UniqueFd inotify_;
    int folderWatch_ = -1, parentWatch_ = -1;
};

}  // namespace

bool deviceAccepts(std::string_view name) {
    if (name.empty())
        return false;
    int error = 0;
    UniqueFd probe = detail::connectUnix(deviceDirectory() + "/" + std::string(name), true, &error);
    // A full queue (EAGAIN) still means a listening server, only a busy one.
    return probe.valid() || error == EAGAIN;
}

DeviceWait waitForDevices(const std::vector<std::string>& names, std::chrono::milliseconds timeout,
                          int abandon) {
    const Clock::time_point deadline = Clock::now() + timeout;
    FolderWatch watch(deviceDirectory());
    for (;;) {
        watch.arm();
        if (allAccept(names))
            return DeviceWait::Ready;
        // Truncated to whole milliseconds, so less than 1 ms left counts as expired; a zero
        // timeout still makes one probe round before TimedOut.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return DeviceWait::TimedOut;
        pollfd fds[2] = {{watch.fd(), POLLIN, 0}, {abandon, POLLIN, 0}};
        // With 350 ms left, the sleeps are 100, 100, 100, then 50 ms.
        int rc = ::poll(fds, 2, static_cast<int>(std::min(left, kRecheck).count()));
        if (rc < 0 && errno != EINTR)
            return DeviceWait::TimedOut;
        // Any revents on the abandon descriptor, including an error or hangup, ends the wait after
        // one last probe, so devices that came up meanwhile still count as Ready.
        if (rc > 0 && fds[1].revents)
            return allAccept(names) ? DeviceWait::Ready : DeviceWait::Abandoned;
        if (rc > 0 && fds[0].revents)
            watch.drain();
    }
}

}  // namespace platform
