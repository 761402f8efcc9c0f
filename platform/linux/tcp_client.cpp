// POSIX implementation of the TCP client: one socket per stream, owned by its TcpStream.
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// Callers may pass a null pointer when they do not want the text.
void setError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

// One poll for `events`: 1 ready, 0 time-out, -1 error. A negative limit waits without end.
int pollOnce(int fd, short events, std::chrono::milliseconds limit) {
    pollfd entry{fd, events, 0};
    long long ms = limit.count();
    // A negative limit becomes -1, which is poll's endless wait. A larger one is clamped to
    // INT_MAX ms, so 3,000,000,000 ms waits 2,147,483,647 ms.
    int timeout = ms < 0 ? -1 : static_cast<int>(std::min<long long>(ms, INT_MAX));
    int rc;
    // A signal restarts poll with the whole timeout, not with what was left of it.
    do {
        rc = ::poll(&entry, 1, timeout);
    } while (rc < 0 && errno == EINTR);
    // POLLNVAL means the descriptor is not open, so it counts as an error rather than readiness.
    if (rc > 0 && (entry.revents & POLLNVAL))
        return -1;
    return rc;
}

// A TcpStream over one connected socket, which it holds through UniqueFd.
class PosixTcpStream final : public TcpStream {
  public:
    explicit PosixTcpStream(UniqueFd socket) : socket_(std::move(socket)) {}

    Wait waitReadable(std::chrono::milliseconds limit) override {
        int rc = pollOnce(socket_.get(), POLLIN, limit);
        if (rc < 0)
            return Wait::kFailed;
        // POLLHUP and POLLERR also make rc positive even though only POLLIN was asked for, so they
        // report kReady; the following receive then returns 0 or -1.
        return rc == 0 ? Wait::kTimedOut : Wait::kReady;
    }

    // The connector leaves the socket blocking, so a caller that must not block calls waitReadable
    // first. The result is the byte count, 0 when the peer has closed, or -1.
    long receive(char* buffer, size_t size) override {
        ssize_t n;
        do {
            n = ::recv(socket_.get(), buffer, size, 0);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? -1 : static_cast<long>(n);
    }

    // Each pass waits up to `limit` for writability, so the whole call can take several times
    // `limit`. MSG_DONTWAIT keeps send from blocking on the blocking socket, and MSG_NOSIGNAL
    // turns a closed peer into EPIPE instead of SIGPIPE.
    bool sendAll(const char* data, size_t size, std::chrono::milliseconds limit) override {
        size_t done = 0;
        while (done < size) {
            int rc = pollOnce(socket_.get(), POLLOUT, limit);
            if (rc <= 0)
                return false;
            ssize_t n =
                ::send(socket_.get(), data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                return false;
            }
        }
        return true;
    }

    void shutdownBoth() override { ::shutdown(socket_.get(), SHUT_RDWR); }

    // The local IPv4 address as dotted text. It is empty when getsockname fails, when the socket
    // is not AF_INET, or when inet_ntop fails.
    std::string localAddress() const override {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        char text[INET_ADDRSTRLEN] = {};
        if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET ||
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) == nullptr) {
            return {};
        }
        return text;
    }

  private:
    UniqueFd socket_;
};

// Numeric text is parsed by inet_aton without a lookup. Any other name goes to getaddrinfo,
// restricted to IPv4 stream addresses, and only the first result is used.
bool resolveIpv4(const std::string& host, in_addr* address, std::string* error) {
    if (::inet_aton(host.c_str(), address) != 0)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // errno is read at once because building the message can change it. It is only used when
        // getaddrinfo reports EAI_SYSTEM.
        const int systemError = errno;
        setError(error, "cannot resolve " + host + ": " +
                            (rc == EAI_SYSTEM ? systemErrorText(systemError) : ::gai_strerror(rc)));
        return false;
    }
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// Connects the non-blocking `fd`, waiting at most `limit` for the answer; 0 or an errno value
// (ETIMEDOUT when the time ran out).
int connectWithin(int fd, const sockaddr_in& address, std::chrono::milliseconds limit) {
    // A connect that completes at once, as can happen on loopback, needs no wait.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return 0;
    // An interrupted connect goes on in the background just like EINPROGRESS, so both reach the
    // same poll and SO_ERROR path.
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    // The connection goes on in the background: wait for its outcome, the whole wait bounded
    // (a poll cut short by a signal goes on with what is left).
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Only a negative remainder gives up here. A remainder of 0 ms still runs one poll that
        // checks without waiting.
        if (left.count() < 0)
            return ETIMEDOUT;
        pollfd entry{fd, POLLOUT, 0};
        int rc = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return errno;
        if (rc == 0)
            return ETIMEDOUT;
        // Writability only says the attempt is over. SO_ERROR tells whether it worked: 0, or an
        // errno such as ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

class PosixTcpConnector final : public TcpConnector {
  public:
    std::unique_ptr<TcpStream> connect(const std::string& host, uint16_t port,
                                       std::chrono::milliseconds limit,
                                       std::string* error) override {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // An embedded NUL would cut the name short in the C calls, so it is refused along with the
        // empty name.
        if (host.empty() || host.find('\0') != std::string::npos) {
            setError(error, "no server name");
            return nullptr;
        }
        if (!resolveIpv4(host, &address.sin_addr, error))
            return nullptr;
        // The socket is non-blocking so that connectWithin can bound the connect. CLOEXEC keeps
        // the descriptor out of programs started with exec.
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket) {
            const int systemError = errno;
            setError(error, "no socket: " + systemErrorText(systemError));
            return nullptr;
        }
        const std::string where = host + ":" + std::to_string(port);
        if (int rc = connectWithin(socket.get(), address, limit); rc != 0) {
            setError(error, rc == ETIMEDOUT
                                ? "no answer from " + where + " within " +
                                      std::to_string(limit.count()) + " ms"
                                : "cannot connect to " + where + ": " + systemErrorText(rc));
            return nullptr;
        }
        // Back to blocking: every later wait is bounded by poll.
        int flags = ::fcntl(socket.get(), F_GETFL);
        // When F_GETFL fails, the flags stay as they are and the socket remains non-blocking.
        if (flags >= 0)
            ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
        return std::make_unique<PosixTcpStream>(std::move(socket));
    }
};

}  // namespace

// Every caller shares one connector, made on the first call.
std::shared_ptr<TcpConnector> systemTcpConnector() {
    static const std::shared_ptr<TcpConnector> connector = std::make_shared<PosixTcpConnector>();
    return connector;
}

}  // namespace platform
