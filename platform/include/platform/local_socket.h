// Stream connections between processes of this machine (Unix domain sockets): the prompt agent's
// connection to the engine's prompt socket, and the socket pair handed to a prompt program that
// the engine starts itself. A LocalConnection owns its descriptor; a LocalListener owns its
// listening socket and removes the socket file when it goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {

class LocalConnection {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Io { Ok, Closed, TimedOut, Failed };

    LocalConnection() = default;
    explicit LocalConnection(UniqueFd socket, pid_t peerPid = 0, uid_t peerUid = 0)
        : socket_(std::move(socket)), peerPid_(peerPid), peerUid_(peerUid) {}

    bool isOpen() const { return socket_.valid(); }
    void close() { socket_.reset(); }
    // The descriptor, for handing it to a child process.
    int handle() const { return socket_.get(); }
    // The connecting process as the kernel saw it at connect time (0 when unknown).
    pid_t peerPid() const { return peerPid_; }
    uid_t peerUid() const { return peerUid_; }

    // Sends every byte (no SIGPIPE). False when the peer is gone or the send fails.
    bool sendAll(const void* data, size_t size);
    // Reads exactly `size` bytes unless the peer closes (Closed), the deadline passes (TimedOut)
    // or the connection fails (Failed). A partial record counts as Closed / TimedOut / Failed.
    Io receiveAll(void* data, size_t size, Clock::time_point deadline);
    // True when the peer has closed its end or the connection broke (tested without waiting).
    bool peerGone() const;

  private:
    UniqueFd socket_;
    pid_t peerPid_ = 0;
    uid_t peerUid_ = 0;
};

// Two connected ends; empty when the system refuses. Both ends are close-on-exec.
std::optional<std::pair<LocalConnection, LocalConnection>> connectedPair();

// Connects to the listening socket at `path`. Empty on failure; *error gets the errno value.
std::optional<LocalConnection> connectLocal(const std::string& path, int* error = nullptr);

class LocalListener {
  public:
    // Listens at `path`, mode 0660, owned by this process's user and group "corvantis" when that
    // group exists; the name appears only once the socket listens so. A missing folder is created
    // (mode 0750 with the group, else 0755); an existing one is left as it is but must be a real
    // folder of this process's user that nobody else may write to, since names in a folder that
    // someone else controls could be swapped under us. An old socket at `path` is replaced.
    // Empty on failure; *error gets the errno value.
    static std::optional<LocalListener> listen(const std::string& path, int* error = nullptr);

    LocalListener(LocalListener&& other) noexcept
        : socket_(std::move(other.socket_)),
          folder_(std::move(other.folder_)),
          name_(std::exchange(other.name_, {})) {}
    LocalListener& operator=(LocalListener&& other) noexcept;
    LocalListener(const LocalListener&) = delete;
    // Removes the socket's name.
    ~LocalListener();

    // A connection that waits to be accepted, without waiting for one; empty when none waits.
    // The peer's process and user come from the connection's credentials.
    std::optional<LocalConnection> acceptPending();

    // The listening socket, for a wait that wakes when a connection is pending.
    int pollHandle() const { return socket_.get(); }

  private:
    LocalListener(UniqueFd socket, UniqueFd folder, std::string name)
        : socket_(std::move(socket)), folder_(std::move(folder)), name_(std::move(name)) {}
    void removeName();

    UniqueFd socket_;
    UniqueFd folder_;  // the folder that holds the name, by descriptor
    std::string name_;
};

// True when process `pid` runs the program file at `programPath` (the very file: device and
// inode of /proc/PID/exe), and that file is a regular file owned by root that neither its group
// nor others may write. False when any of it cannot be established.
bool runsInstalledProgram(pid_t pid, const std::string& programPath);

}  // namespace platform
