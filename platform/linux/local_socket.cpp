#include "platform/local_socket.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/device_server.h"

namespace platform {

namespace {

constexpr const char* kGroup = "corvantis";

// Milliseconds left until `deadline`, for poll (0 once it has passed).
int millisecondsUntil(LocalConnection::Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - LocalConnection::Clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > 1000000 ? 1000000 : static_cast<int>(left.count());
}

// Waits for `events` on `fd` until the deadline: 1 ready, 0 timed out, -1 failed.
int waitFor(int fd, short events, LocalConnection::Clock::time_point deadline) {
    for (;;) {
        pollfd waiter{fd, events, 0};
        int rc = ::poll(&waiter, 1, millisecondsUntil(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return -1;
        if (rc == 0)
            return 0;
        if (waiter.revents & (events | POLLHUP | POLLERR))
            return 1;
        if (waiter.revents & POLLNVAL)
            return -1;
    }
}

std::optional<gid_t> corvantisGroup() {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrnam_r(kGroup, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_gid;
    return std::nullopt;
}

// A folder we create gets our user, the group and mode 0750 (0755 without the group); one that
// exists is only checked: it must be ours and writable by nobody else.
int prepareFolder(const std::string& folder, std::optional<gid_t> group) {
    if (::mkdir(folder.c_str(), 0700) == 0) {
        if (group && ::chown(folder.c_str(), ::geteuid(), *group) != 0)
            return errno;
        if (::chmod(folder.c_str(), group ? 0750 : 0755) != 0)
            return errno;
        return 0;
    }
    if (errno != EEXIST)
        return errno;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)))
        return EPERM;
    return 0;
}

}  // namespace

bool LocalConnection::sendAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(socket_.get(), bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that reads nothing must not stall the sender for good.
            if (waitFor(socket_.get(), POLLOUT, Clock::now() + std::chrono::seconds(5)) != 1)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

LocalConnection::Io LocalConnection::receiveAll(void* data, size_t size,
                                                Clock::time_point deadline) {
    auto* bytes = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        int ready = waitFor(socket_.get(), POLLIN, deadline);
        if (ready == 0)
            return Io::TimedOut;
        if (ready < 0)
            return Io::Failed;
        ssize_t n = ::recv(socket_.get(), bytes + done, size - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            return Io::Closed;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return Io::Failed;
        }
    }
    return Io::Ok;
}

bool LocalConnection::peerGone() const {
    if (!socket_)
        return true;
    pollfd waiter{socket_.get(), POLLRDHUP, 0};
    int rc;
    do {
        rc = ::poll(&waiter, 1, 0);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 || (waiter.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

std::optional<std::pair<LocalConnection, LocalConnection>> connectedPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::nullopt;
    return std::make_pair(LocalConnection(UniqueFd(ends[0])), LocalConnection(UniqueFd(ends[1])));
}

std::optional<LocalConnection> connectLocal(const std::string& path, int* error) {
    auto fail = [error](int code) -> std::optional<LocalConnection> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return fail(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return fail(errno);
    int rc;
    do {
        rc = ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return fail(errno);
    if (error)
        *error = 0;
    return LocalConnection(std::move(socket));
}

std::optional<LocalListener> LocalListener::listen(const std::string& path, int* error) {
    auto fail = [error](int code) -> std::optional<LocalListener> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
        return fail(EINVAL);
    std::optional<gid_t> group = corvantisGroup();
    if (int code = prepareFolder(path.substr(0, slash), group))
        return fail(code);
    int code = 0;
    UniqueFd socket = device::listenOnDevice(path, 0660, &code);
    if (!socket)
        return fail(code);
    if (group && ::chown(path.c_str(), ::geteuid(), *group) != 0) {
        int saved = errno;
        ::unlink(path.c_str());
        return fail(saved);
    }
    // Accepting never waits: the engine takes pending agents when it has a question.
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        int saved = errno;
        ::unlink(path.c_str());
        return fail(saved);
    }
    if (error)
        *error = 0;
    return LocalListener(std::move(socket), path);
}

LocalListener::~LocalListener() {
    if (socket_ && !path_.empty())
        ::unlink(path_.c_str());
}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        if (socket_ && !path_.empty())
            ::unlink(path_.c_str());
        socket_ = std::move(other.socket_);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::optional<LocalConnection> LocalListener::acceptPending() {
    for (;;) {
        UniqueFd fd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return std::nullopt;
        }
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
            peer = ucred{};
        return LocalConnection(std::move(fd), peer.pid, peer.uid);
    }
}

bool runsInstalledProgram(pid_t pid, const std::string& programPath) {
    if (pid <= 0 || programPath.empty())
        return false;
    struct stat installed {};
    if (::stat(programPath.c_str(), &installed) != 0 || !S_ISREG(installed.st_mode) ||
        installed.st_uid != 0 || (installed.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    // /proc/PID/exe leads to the very file the process runs, whatever its name now.
    struct stat running {};
    std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    if (::stat(exe.c_str(), &running) != 0)
        return false;
    return running.st_dev == installed.st_dev && running.st_ino == installed.st_ino;
}

}  // namespace platform
