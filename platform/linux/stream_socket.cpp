/*
 * Unix stream socket helpers for non-blocking use with time-outs. connectLocalStream returns a
 * non-blocking connected socket, receiveWaiting takes whatever is already there, waitReadable
 * waits for data, and sendAll writes a whole buffer, polling for room whenever the socket is full.
 * Each wait is measured against one steady-clock deadline, so interrupted polls and partial sends
 * never stretch the total time.
 */
#include "platform/stream_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline already past gives 0, so poll returns at once; a deadline 3.7 ms away gives 3,
    // since duration_cast truncates.
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` on fd until `deadline`: 1 ready, 0 time-out, -1 error (errno set).
int pollUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        int n = ::poll(&entry, 1, remainingMs(deadline));
        // poll also reports error and hang-up states that were not asked for, so those count as
        // ready and the caller's next recv or send shows the error.
        if (n >= 0)
            return n > 0 ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

}  // namespace

UniqueFd connectLocalStream(const std::string& path, int* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        *error = ENAMETOOLONG;
        return UniqueFd();
    }
    // The address starts zeroed and the size check leaves at least one spare byte, so the path
    // ends with a zero without copying one.
    std::memcpy(address.sun_path, path.data(), path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        *error = errno;
        return UniqueFd();
    }
    // A local connect completes at once or fails; EINTR leaves it completing in the background,
    // which the first receive or send then reports.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
        errno != EINTR) {
        *error = errno;
        return UniqueFd();
    }
    *error = 0;
    return fd;
}

Received receiveWaiting(int fd, void* buffer, size_t size) {
    for (;;) {
        // MSG_DONTWAIT keeps this from waiting even on a socket in blocking mode.
        ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (n > 0)
            return {ReceiveStatus::Data, static_cast<size_t>(n), 0};
        if (n == 0)
            return {ReceiveStatus::Closed, 0, 0};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {ReceiveStatus::WouldBlock, 0, 0};
        return {ReceiveStatus::Failed, 0, errno};
    }
}

bool waitReadable(int fd, std::chrono::milliseconds timeout, int* error) {
    int ready = pollUntil(fd, POLLIN, Clock::now() + timeout);
    *error = ready < 0 ? errno : 0;
    return ready > 0;
}

bool sendAll(int fd, const void* buffer, size_t size, std::chrono::milliseconds timeout,
             int* error) {
    const auto* bytes = static_cast<const char*>(buffer);
    const Clock::time_point deadline = Clock::now() + timeout;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = errno;
            return false;
        }
        // Reached only when the socket buffer is full: waits for room until the one shared
        // deadline, and a time-out is reported as ETIMEDOUT.
        int ready = pollUntil(fd, POLLOUT, deadline);
        if (ready <= 0) {
            *error = ready < 0 ? errno : ETIMEDOUT;
            return false;
        }
    }
    *error = 0;
    return true;
}

}  // namespace platform
