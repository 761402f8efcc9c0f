#include "platform/stop_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

std::optional<StopEvent> StopEvent::create() {
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd)
        return std::nullopt;
    return StopEvent(std::move(fd));
}

void StopEvent::set() {
    // Never read while set, so the counter cannot overflow in practice; a full counter (EAGAIN)
    // is set already.
    uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(fd_.get(), &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
}

void StopEvent::reset() {
    uint64_t count;
    ssize_t n;
    do {
        n = ::read(fd_.get(), &count, sizeof(count));
    } while (n < 0 && errno == EINTR);
}

bool StopEvent::isSet() const {
    pollfd waiter{fd_.get(), POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&waiter, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (waiter.revents & POLLIN);
}

}  // namespace platform
