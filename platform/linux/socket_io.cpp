/*
 * Blocking helpers for Unix stream sockets. readFull and writeFull loop over recv and send until
 * the whole buffer is moved, retrying after EINTR, and connectUnix creates a socket and connects
 * it to a path.
 */
#include "socket_io.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::detail {

size_t readFull(int fd, void* buffer, size_t size, int* error) {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    *error = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, bytes + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            // recv returning 0 is end of stream: the loop stops with done short of size and *error
            // still 0, which is how a caller tells a closed peer from an error.
            break;
        } else if (errno != EINTR) {
            *error = errno;
            break;
        }
    }
    return done;
}

bool writeFull(int fd, const void* buffer, size_t size, int* error) {
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE in *error.
        ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            *error = errno;
            return false;
        }
    }
    return true;
}

UniqueFd connectUnix(const std::string& path, bool nonBlocking, int* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        *error = ENAMETOOLONG;
        return UniqueFd();
    }
    // Copies the terminating zero too; the size check leaves room for it, so a 107-byte path fits
    // Linux's 108-byte sun_path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd socket(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
    if (!socket) {
        *error = errno;
        return socket;
    }
    int rc;
    do {
        rc = ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        *error = errno;
        return UniqueFd();
    }
    *error = 0;
    return socket;
}

}  // namespace platform::detail
