// What an SMTP client takes from its surroundings: the network, TLS, the server port, the time
// limits, how the connection is secured and the name it greets with. Defaults are the system's;
// tests pass a scripted transport, a free port and short limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tcp_client.h"
#include "platform/tls_client.h"

namespace mail {

// How the connection to the server is secured (setting "MailSecurity").
enum class MailSecurity {
    // STARTTLS when the server offers it. The password is never sent in the clear: without
    // STARTTLS (not offered, refused, or removed from the reply on the way) a login ends the
    // attempt unsent; mail without a login may still go out in the clear.
    Auto,
    StartTls,  // STARTTLS is required: a server that does not offer it gets no login and no mail
    Tls,       // TLS from the first byte (port 465)
    None,      // never TLS; the password goes out in the clear
};

// One step of the dialogue as it ended: its name ("connect", "greeting", "EHLO", "STARTTLS",
// "TLS", "AUTH LOGIN", "AUTH LOGIN user name", "AUTH LOGIN password", "MAIL FROM", "RCPT TO",
// "DATA", "end of data", "QUIT", ...), the reply code (-1: no usable reply; 0: a step without
// an SMTP reply) and the server's reply or, for steps without one, what happened. Never holds
// the password, as typed or in base64, even where a server echoes it.
struct SmtpStep {
    std::string name;
    int code = 0;
    std::string text;
};

struct SmtpOptions {
    // Null: the system's sockets. Shared with every client made from these options, so it must
    // be safe to use from several threads.
    std::shared_ptr<platform::TcpConnector> connector;
    // Null: the system's TLS. Shared like the connector.
    std::shared_ptr<platform::TlsLayer> tls;
    // 0: 465 with MailSecurity::Tls, else the port of service "smtp" over "tcp", else 25.
    uint16_t port = 0;
    // Limit for receiving one reply, for the server to take each piece of a command, and for a
    // TLS handshake.
    std::chrono::milliseconds replyTimeout{30000};
    // Limit for the server to answer a connection attempt.
    std::chrono::milliseconds connectTimeout{10000};
    // Limit for one whole attempt, from Connect to the end of the mail: connecting, the TLS
    // handshake and every reply together, so a server that stalls step by step cannot hold the
    // sending thread for long.
    std::chrono::milliseconds attemptLimit{35000};
    // Empty (or not printable ASCII): this computer's fully qualified name, else the address
    // literal of the connection's local end ("[192.0.2.7]"), else its bare host name.
    std::string helloName;
    MailSecurity security = MailSecurity::Auto;
    // A PEM file of CAs trusted beside the system's (setting "MailCAFile"); empty: none.
    std::string caFile;
    // Called on the client's thread with every step as it ends; null: nobody listens.
    std::function<void(const SmtpStep&)> trace;
};

}  // namespace mail
