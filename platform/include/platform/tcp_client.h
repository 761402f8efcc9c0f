// TCP client connections (IPv4), as the SMTP client uses them. The interfaces let tests put a
// scripted transport in place of the network; systemTcpConnector() is the real one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// One connected stream. Owned by one thread at a time; closed when the object goes.
class TcpStream {
  public:
    enum class Wait { kReady, kTimedOut, kFailed };

    virtual ~TcpStream() = default;

    // Waits at most `limit` (zero: just looks) until bytes or the end of the stream can be read.
    virtual Wait waitReadable(std::chrono::milliseconds limit) = 0;

    // Receives up to `size` bytes: the number received (> 0), 0 when the peer closed the
    // stream, -1 on an error. Call after waitReadable() said kReady.
    virtual long receive(char* buffer, size_t size) = 0;

    // Sends all `size` bytes, waiting at most `limit` each time the stream takes nothing more.
    // True when every byte was handed over; false on an error or a time-out.
    virtual bool sendAll(const char* data, size_t size, std::chrono::milliseconds limit) = 0;

    // Ends both directions at once; later receives see the end of the stream.
    virtual void shutdownBoth() = 0;

    // The local end's IPv4 address in dotted form ("192.0.2.7"); empty when the stream cannot
    // tell (a transport that is no socket).
    virtual std::string localAddress() const { return {}; }
};

// Opens streams. Implementations are stateless enough to be shared by several threads.
class TcpConnector {
  public:
    virtual ~TcpConnector() = default;

    // Resolves `host` (a dotted IPv4 address, else a host name whose first IPv4 address is
    // taken) and connects to `port` (host byte order), waiting at most `limit` for the server to
    // answer. Null when the name does not resolve, no socket can be had, the connection is
    // refused or the time is up; `error` (when given) then says which, in words.
    virtual std::unique_ptr<TcpStream> connect(const std::string& host, uint16_t port,
                                               std::chrono::milliseconds limit,
                                               std::string* error) = 0;
};

// The connector over the system's sockets; one object shared by the whole process.
std::shared_ptr<TcpConnector> systemTcpConnector();

}  // namespace platform
