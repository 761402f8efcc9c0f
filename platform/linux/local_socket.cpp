/*
 * Unix-domain stream sockets for local connections. LocalListener::listen checks or creates the
 * socket's folder, publishes a listening socket in it through publishDevice and makes accepting
 * non-blocking. acceptPending hands out connections with the peer's pid and uid, which
 * runsInstalledProgram can compare against an installed program file. LocalConnection sends and
 * receives whole buffers within time limits. The listener keeps the folder's descriptor, so its
 * name is removed from that same folder when it is destroyed or replaced.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "device_publisher.h"
#include "platform/stream_socket.h"
#include "socket_io.h"

namespace platform {

namespace {

constexpr const char* kGroup = "corvantis";

// How long a send may wait for room: a peer that reads nothing must not stall the sender.
constexpr std::chrono::seconds kSendLimit{5};

// A folder we create gets our user, the group and mode 0750 (0755 without the group); one that
// exists is only checked, never changed: it must be a real folder of ours that nobody else may
// write to. Either way the folder is held by its descriptor from here on.
UniqueFd openSocketFolder(const std::string& path, std::optional<gid_t> group, int* error) {
    // The folder is made with mode 0700 so it stays private until the final mode is set below.
    bool created = ::mkdir(path.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        *error = errno;
        return UniqueFd();
    }
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        *error = errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
        return UniqueFd();
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) {
        *error = errno;
        return UniqueFd();
    }
    // This is checked on the opened descriptor, so the folder tested is the one that is kept.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        *error = EPERM;
        return UniqueFd();
    }
    // fchown with -1 as the user leaves the owner as it is and changes only the group.
    if (created && ((group && ::fchown(folder.get(), static_cast<uid_t>(-1), *group) != 0) ||
                    ::fchmod(folder.get(), group ? 0750 : 0755) != 0)) {
        *error = errno;
        return UniqueFd();
    }
    return folder;
}

}  // namespace

bool LocalConnection::sendAll(const void* data, size_t size) {
    int error = 0;
    // Send failures give false; the error code is not passed on.
    return platform::sendAll(socket_.get(), data, size, kSendLimit, &error);
}

LocalConnection::Io LocalConnection::receiveAll(void* data, size_t size,
                                                Clock::time_point deadline) {
    auto* bytes = static_cast<char*>(data);
    // On TimedOut, Closed or Failed, the bytes received so far stay in data, but how many is not
    // reported.
    size_t done = 0;
    while (done < size) {
        Received received = receiveWaiting(socket_.get(), bytes + done, size - done);
        switch (received.status) {
            case ReceiveStatus::Data:
                done += received.bytes;
                continue;
            case ReceiveStatus::Closed:
                return Io::Closed;
            case ReceiveStatus::Failed:
                return Io::Failed;
            case ReceiveStatus::WouldBlock:
                break;
        }
        // The remaining time is truncated to milliseconds, so less than one millisecond left
        // counts as timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Io::TimedOut;
        int error = 0;
        // A wait that ends without an error code counts as the deadline passing.
        if (!waitReadable(socket_.get(), left, &error))
            return error ? Io::Failed : Io::TimedOut;
    }
    return Io::Ok;
}

bool LocalConnection::peerGone() const {
    if (!socket_)
        return true;
    // POLLRDHUP reports a peer that shut down its sending side. The zero timeout makes this a
    // check, not a wait, and a failed poll counts as gone.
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
    int code = 0;
    UniqueFd socket = detail::connectUnix(path, false, &code);
    if (error)
        *error = code;
    if (!socket)
        return std::nullopt;
    return LocalConnection(std::move(socket));
}

std::optional<LocalListener> LocalListener::listen(const std::string& path, int* error) {
    auto fail = [error](int code) -> std::optional<LocalListener> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    size_t slash = path.find_last_of('/');
    // Example: "/run/app/sock" gives folder "/run/app" and name "sock"; "sock", "/sock" and
    // "/run/app/" are refused with EINVAL.
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
        return fail(EINVAL);
    std::string folderPath = path.substr(0, slash);
    std::string name = path.substr(slash + 1);
    // When the group is not found, group stays empty and a created folder gets 0755.
    std::optional<gid_t> group = detail::findGroup(kGroup);
    int code = 0;
    UniqueFd folder = openSocketFolder(folderPath, group, &code);
    if (!folder)
        return fail(code);
    // The name appears only once the socket listens with its group and mode.
    UniqueFd socket = detail::publishDevice(folder.get(), folderPath, name, 0660, group, {}, &code);
    if (!socket)
        return fail(code);
    // Accepting never waits: the engine takes pending agents when it has a question.
    int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        int saved = errno;
        ::unlinkat(folder.get(), name.c_str(), 0);
        return fail(saved);
    }
    if (error)
        *error = 0;
    return LocalListener(std::move(socket), std::move(folder), std::move(name));
}

LocalListener::~LocalListener() {
    removeName();
}

LocalListener& LocalListener::operator=(LocalListener&& other) noexcept {
    if (this != &other) {
        removeName();
        socket_ = std::move(other.socket_);
        folder_ = std::move(other.folder_);
        // Clearing the other listener's name keeps its destructor from unlinking the socket this
        // one now owns.
        name_ = std::exchange(other.name_, {});
    }
    return *this;
}

void LocalListener::removeName() {
    if (socket_ && folder_ && !name_.empty())
        ::unlinkat(folder_.get(), name_.c_str(), 0);
}

std::optional<LocalConnection> LocalListener::acceptPending() {
    for (;;) {
        UniqueFd fd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) {
            // A non-blocking listener with nothing pending fails with EAGAIN and returns nothing;
            // only EINTR and ECONNABORTED are retried.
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
    // The installed file must be a regular file owned by root that neither group nor others can
    // write.
    if (::stat(programPath.c_str(), &installed) != 0 || !S_ISREG(installed.st_mode) ||
        installed.st_uid != 0 || (installed.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    // /proc/PID/exe leads to the very file the process runs, whatever its name now.
    struct stat running {};
    std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    if (::stat(exe.c_str(), &running) != 0)
        return false;
    // The same device and inode means the same file, however it was reached.
    return running.st_dev == installed.st_dev && running.st_ino == installed.st_ino;
}

}  // namespace platform
