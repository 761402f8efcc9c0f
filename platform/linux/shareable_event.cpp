/*
 * Wraps a non-blocking eventfd as an event that can be set and waited on through its descriptor.
 * set adds one to the counter and a successful wait reads it back to zero, so any number of sets
 * before a wait give one wake-up. waitUnless also polls a StopEvent's descriptor and reports which
 * of the two woke it.
 */
#include "platform/shareable_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/stop_event.h"

namespace platform {

std::optional<ShareableEvent> ShareableEvent::create() {
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd)
        return std::nullopt;
    return ShareableEvent(std::move(fd));
}

bool ShareableEvent::set() {
    uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(fd_.get(), &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
    // A full counter (EAGAIN) means the event is set already.
    return n == sizeof(one) || (n < 0 && errno == EAGAIN);
}

bool ShareableEvent::wait(std::chrono::milliseconds timeout) {
    // The time-out becomes a deadline so that a retry after EINTR or a lost read waits only for
    // what is left, not the full time-out again.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiter{fd_.get(), POLLIN, 0};
        // A remainder of zero or less makes poll a single check: a 0 ms time-out looks once and
        // returns.
        int rc = ::poll(&waiter, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        uint64_t count = 0;
        // Reading the counter clears it: one wake-up per wait, however often it was set.
        if (::read(fd_.get(), &count, sizeof(count)) == sizeof(count))
            return true;
        if (errno != EAGAIN && errno != EINTR)
            return false;
        // Another reader took it first; wait on for what is left of the time-out.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

ShareableEvent::WaitResult ShareableEvent::waitUnless(const StopEvent& stop,
                                                      std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiters[2] = {{fd_.get(), POLLIN, 0}, {stop.pollHandle(), POLLIN, 0}};
        int rc = ::poll(waiters, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return WaitResult::Failed;
        if (rc == 0)
            return WaitResult::TimedOut;
        // The event is checked before the stop descriptor, so when both are ready at once the
        // result is Set, not Stopped.
        if (waiters[0].revents & POLLIN) {
            uint64_t count = 0;
            if (::read(fd_.get(), &count, sizeof(count)) == sizeof(count))
                return WaitResult::Set;
            if (errno != EAGAIN && errno != EINTR)
                return WaitResult::Failed;
        } else if (waiters[0].revents & (POLLERR | POLLNVAL)) {
            return WaitResult::Failed;
        }
        if (waiters[1].revents & POLLIN)
            return WaitResult::Stopped;
        if (waiters[1].revents & (POLLERR | POLLNVAL))
            return WaitResult::Failed;
        // Reached when another reader took the counter first; the loop polls again unless the
        // deadline has passed.
        if (std::chrono::steady_clock::now() >= deadline)
            return WaitResult::TimedOut;
    }
}

}  // namespace platform
