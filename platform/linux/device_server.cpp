/*
 * Runs the serving side of the devices. start vets the device folder and publishes one listening
 * socket per configured name, then launches a thread that polls every listener together with an
 * eventfd. Each accepted connection becomes a Client with its own thread running serve, which
 * hands requests to the request handler and writes replies until either side ends. The eventfd
 * wakes the accept thread both for stop and whenever a client thread finishes, so reap can join
 * it. clients_ is shared by these threads under mutex_.
 */
#include "platform/device_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "device_publisher.h"

namespace platform::device {

// serve runs on thread and sets done as its last act; reap checks done under mutex_ to choose
// which threads to join.
struct DeviceServer::Client {
    UniqueFd socket;
    Connection connection;
    std::thread thread;
    std::atomic<bool> done{false};
};

DeviceServer::DeviceServer(ServerSettings settings, ServerHandlers handlers)
    : settings_(std::move(settings)),
      handlers_(std::move(handlers)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DeviceServer::~DeviceServer() {
    stop();
}

int DeviceServer::start() {
    if (serving())
        return 0;
    // Without the eventfd the accept thread could never be woken to stop, so start refuses with
    // EMFILE.
    if (!wake_)
        return EMFILE;
    // An empty or unknown group name gives no group, and the folder and sockets then get none of
    // their own.
    std::optional<gid_t> group = detail::findGroup(settings_.group);
    int error = 0;
    folder_ = detail::openDeviceFolder(settings_.directory, group, &error);
    if (!folder_)
        return error;
    listeners_.clear();
    for (const std::string& name : settings_.devices) {
        UniqueFd listener =
            detail::publishDevice(folder_.get(), settings_.directory, name, settings_.mode, group,
                                  settings_.onPublishStep, &error);
        // Names published so far are unlinked and their sockets closed, so a failed start leaves
        // nothing behind.
        if (!listener) {
            removeDeviceFiles();
            listeners_.clear();
            return error;
        }
        listeners_.push_back(std::move(listener));
        // removeDeviceFiles unlinks the first published_ names of settings_.devices; max keeps a
        // larger count left by stop(true), so those names are still removed later.
        published_ = std::max(published_, listeners_.size());
    }
    uint64_t drained;
    // Wakes left from client exits or an earlier stop are drained, so the new accept thread does
    // not start with a pending wake.
    while (::read(wake_.get(), &drained, sizeof(drained)) > 0) {
    }
    stopping_ = false;
    // The thread reads listeners_ once, when it starts; stop joins it before listeners_ is
    // cleared.
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return 0;
}

// Order matters: the accept thread is joined first so no new client arrives, names are unlinked,
// listeners are closed, and then every client is shut down and joined.
void DeviceServer::stop(bool keepDeviceFiles) {
    if (acceptThread_.joinable()) {
        stopping_ = true;
        wake();
        acceptThread_.join();
    }
    // Names go first, so that nobody connects to a device that is about to close.
    if (!keepDeviceFiles)
        removeDeviceFiles();
    listeners_.clear();
    reap(true);
}

void DeviceServer::dropConnections() {
    reap(true);
}

void DeviceServer::removeDeviceFiles() {
    if (!folder_)
        return;
    for (size_t i = 0; i < published_; ++i)
        ::unlinkat(folder_.get(), settings_.devices[i].c_str(), 0);
    published_ = 0;
}

void DeviceServer::wake() {
    uint64_t one = 1;
    // A failed write means the counter is already nonzero, so the poller wakes anyway.
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof(one));
}

void DeviceServer::acceptLoop() {
    std::vector<pollfd> fds;
    // Slot 0 is the eventfd; slot i (from 1 on) is listener i - 1, which is the device index
    // passed to accept.
    fds.push_back({wake_.get(), POLLIN, 0});
    for (const UniqueFd& listener : listeners_)
        fds.push_back({listener.get(), POLLIN, 0});
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            syslog(LOG_ERR, "device server stops accepting: poll failed (%d)", errno);
            return;
        }
        // A wake means either stop (stopping_ is set before the write) or a finished client, which
        // only needs reaping.
        if (fds[0].revents) {
            if (stopping_)
                return;
            uint64_t drained;
            while (::read(wake_.get(), &drained, sizeof(drained)) > 0) {
            }
            reap(false);
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN)
                accept(fds[i].fd, i - 1);
        }
    }
}

void DeviceServer::accept(int listener, size_t device) {
    UniqueFd socket(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket)
        return;
    ucred peer{};
    socklen_t size = sizeof(peer);
    // A connection whose peer credentials cannot be read is closed by socket's destructor.
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return;
    // Finished clients are reaped first so they do not count against maxConnections.
    reap(false);
    std::lock_guard lock(mutex_);
    // With maxConnections 4 and four live clients, a fifth is closed on return; with 0, every
    // connection is refused.
    if (clients_.size() >= settings_.maxConnections) {
        syslog(LOG_WARNING, "too many device connections; refused one of pid %d",
               static_cast<int>(peer.pid));
        return;
    }
    auto client = std::make_unique<Client>();
    client->socket = std::move(socket);
    client->connection = {nextId_++, device, {peer.pid, peer.uid, peer.gid}};
    // A false from opened closes the connection before any thread starts, and closed is never
    // called for it.
    if (handlers_.opened && !handlers_.opened(client->connection))
        return;
    Client& ref = *client;
    clients_.push_back(std::move(client));
    // The thread is assigned while mutex_ is still held, so reap cannot try to join it before it
    // exists. ref stays valid because the Client lives on the heap.
    ref.thread = std::thread([this, &ref] { serve(ref); });
}

void DeviceServer::serve(Client& client) {
    const int fd = client.socket.get();
    Request request;
    while (readRequest(fd, request) == ReadResult::Ok) {
        Response response = handlers_.request ? handlers_.request(client.connection, request)
                                              : Response::failure(EINVAL);
        if (response.action == Response::Action::HangUp)
            break;
        // Raw bytes go out without reply framing, and the connection then ends; MSG_NOSIGNAL keeps
        // a vanished peer from raising SIGPIPE.
        if (response.action == Response::Action::RawBytes) {
            [[maybe_unused]] ssize_t n =
                ::send(fd, response.output.data(), response.output.size(), MSG_NOSIGNAL);
            break;
        }
        uint32_t returned =
            static_cast<uint32_t>(std::min<size_t>(response.output.size(), request.header.outLen));
        if (!sendReply(fd, response.ok, response.error, response.output.data(), returned))
            break;
    }
    ::shutdown(fd, SHUT_RDWR);
    if (handlers_.closed)
        handlers_.closed(client.connection);
    // done and the wake come after closed has run, so reap never joins before the handler ends;
    // the socket closes when reap destroys the Client.
    client.done = true;
    wake();
}

// With all set, live clients are shut down so their blocked reads return, and every client is
// joined; otherwise only done ones. Joins happen outside mutex_ so a slow thread cannot hold up
// accept.
void DeviceServer::reap(bool all) {
    std::list<std::unique_ptr<Client>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (all && !(*it)->done)
                ::shutdown((*it)->socket.get(), SHUT_RDWR);
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& client : finished)
        client->thread.join();
}

}  // namespace platform::device
