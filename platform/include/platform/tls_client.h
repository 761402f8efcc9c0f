// TLS client connections over an established TcpStream: right after connecting (implicit TLS) or
// in the middle of a dialogue (STARTTLS). The result is a TcpStream again, so the code above it
// does not change. The server's certificate is always verified: against the system's trusted
// CAs plus an optional extra CA file, and against the server name the caller asked for.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/tcp_client.h"

namespace platform {

struct TlsSettings {
    // The name the server's certificate must carry: a host name (matched against the
    // certificate's DNS names, and sent as the server name indication) or a dotted IPv4 address
    // (matched against its IP addresses).
    std::string serverName;
    // A PEM file of further trusted CA certificates (a company CA); empty: the system's only.
    std::string caFile;
};

// Starts TLS on streams. Implementations can be shared by several threads.
class TlsLayer {
  public:
    virtual ~TlsLayer() = default;

    // Runs the client handshake over `plain`, bounded by `limit` in all. On success the TLS
    // stream, which owns `plain`; `report` (when given) names the protocol and the cipher. On
    // failure null (`plain` is closed) and `report` says why: the certificate's fault, a refused
    // handshake, the end of the connection or the time-out.
    virtual std::unique_ptr<TcpStream> start(std::unique_ptr<TcpStream> plain,
                                             const TlsSettings& settings,
                                             std::chrono::milliseconds limit,
                                             std::string* report) = 0;
};

// TLS 1.2 or later with the system's OpenSSL; one object shared by the whole process.
std::shared_ptr<TlsLayer> systemTlsLayer();

// True when `caFile` can be read and holds at least one CA certificate in PEM form, as the
// system's TLS layer loads it; otherwise false with `problem` (when given) saying why.
bool usableCaFile(const std::string& caFile, std::string* problem);

}  // namespace platform
