// The server of the driver's devices, shared by vestrald and the tests' fake driver: each supplies
// only what a request means. The server publishes each device in the device folder (the name
// appears only once the device accepts connections, the last device last), accepts connections
// (one connection is one handle), reads framed requests and sends the replies. A connection that
// breaks the framing is ended; everyone else goes on being served.
//
// Owns: the listening sockets, one accepting thread and one thread per connection. Borrows the
// handlers, which run on those threads: `opened` on the accepting thread, `request` and `closed`
// on the connection's own thread, so handlers of different connections run at the same time.
// Handlers must not call start, stop or dropConnections.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_framing.h"
#include "platform/unique_fd.h"

namespace platform::device {

// The process at the other end of a connection, as the kernel saw it when it connected.
struct Peer {
    int32_t pid = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
};

struct Connection {
    uint64_t id = 0;    // 1, 2, ... in the order this server accepted connections
    size_t device = 0;  // index of the device in ServerSettings::devices
    Peer peer;
};

// What becomes of one request: a reply, or (test peers that misbehave on purpose) hanging up
// without one, or sending bytes of one's own that break the framing and then hanging up.
struct Response {
    enum class Action { Reply, HangUp, RawBytes };

    Action action = Action::Reply;
    bool ok = false;
    uint32_t error = 0;           // errno value reported with a failure
    std::vector<uint8_t> output;  // travels with success and failure alike, cut to outLen

    static Response success(std::vector<uint8_t> output = {}) {
        return {Action::Reply, true, 0, std::move(output)};
    }
    static Response failure(uint32_t error, std::vector<uint8_t> output = {}) {
        return {Action::Reply, false, error, std::move(output)};
    }
    static Response hangUp() { return {Action::HangUp, false, 0, {}}; }
    static Response rawBytes(std::vector<uint8_t> bytes) {
        return {Action::RawBytes, false, 0, std::move(bytes)};
    }
};

struct ServerHandlers {
    // A new connection, before its first request; false refuses it (closed at once, and
    // `closed` is not called for it). Empty: every connection is welcome.
    std::function<bool(const Connection&)> opened;
    // One well-formed request; the handler may take request.passedFd.
    std::function<Response(const Connection&, Request&)> request;
    // The connection ended: the peer hung up, broke the framing, or the server stopped or
    // dropped it. Called once for every connection that `opened` let in.
    std::function<void(const Connection&)> closed;
};

// The steps of publishing one device, in order.
enum class PublishStep { Bound, Listening, Published };
using PublishHook = std::function<void(PublishStep step, const std::string& device)>;

struct ServerSettings {
    std::string directory;             // the device folder; created when missing
    std::vector<std::string> devices;  // published in this order: the last one announces all
    std::string group;                 // group of folder and sockets when it exists; empty: none
    unsigned mode = 0660;              // mode of the sockets
    size_t maxConnections = 256;       // connections beyond this are refused
    PublishHook onPublishStep;         // hears every publishing step (tests widen the gaps)
};

class DeviceServer {
  public:
    DeviceServer(ServerSettings settings, ServerHandlers handlers);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Prepares the folder (ours, nobody else may write in it), publishes every device and starts
    // accepting. 0, or an errno value (EPERM for a folder that is not safely ours); on failure
    // nothing is published. Again after stop: serves anew, connection ids keep counting.
    int start();
    // Stops accepting, ends every connection (their handles close, `closed` runs for each) and,
    // unless `keepDeviceFiles`, removes the device names. Kept names refuse connections
    // (ECONNREFUSED) until the next start replaces them.
    void stop(bool keepDeviceFiles = false);
    // Ends every open connection and waits until their threads are done; new ones are accepted.
    void dropConnections();
    bool serving() const { return acceptThread_.joinable(); }

  private:
    struct Client;

    void acceptLoop();
    void accept(int listener, size_t device);
    void serve(Client& client);
    // Joins and forgets finished connections (all of them with `all`, ending them first).
    void reap(bool all);
    void wake();
    void removeDeviceFiles();

    const ServerSettings settings_;
    const ServerHandlers handlers_;
    UniqueFd folder_, wake_;
    std::vector<UniqueFd> listeners_;
    size_t published_ = 0;  // devices whose names this server put in the folder
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards clients_ and nextId_
    std::list<std::unique_ptr<Client>> clients_;
    uint64_t nextId_ = 1;
};

}  // namespace platform::device
