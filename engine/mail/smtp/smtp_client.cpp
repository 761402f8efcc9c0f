// The connection half of CSmtp: connecting (TLS from the start when asked), the command / reply
// exchange, failures and the trace, and closing. Greeting, STARTTLS and AUTH LOGIN are in
// smtp_hello.cpp; the transaction (MAIL FROM, RCPT TO, DATA) is in smtp_transaction.cpp.
#include "smtp/smtp_client.h"

#include <algorithm>
#include <cstring>

#include "platform/host_name.h"
#include "platform/service_port.h"
#include "smtp/first_bytes_stream.h"

namespace mail {
namespace {

constexpr size_t kChunkBytes = 1024;
constexpr size_t kMaxServerName = 255;
constexpr uint16_t kImplicitTlsPort = 465;
// Enough of a plain greeting to show it in a failure ("220 mail.example ESMTP ...").
constexpr size_t kFirstBytesKept = 80;

bool isPrintableWord(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; });
}

uint16_t defaultPort(const SmtpOptions& options) {
    if (options.port != 0)
        return options.port;
    if (options.security == MailSecurity::Tls)
        return kImplicitTlsPort;
    return platform::servicePort("smtp", "tcp", 25);
}

// "30 s", or "150 ms" for limits that are no whole seconds.
std::string limitText(std::chrono::milliseconds limit) {
    auto whole = limit.count() / 1000;
    return whole * 1000 == limit.count() ? std::to_string(whole) + " s"
                                         : std::to_string(limit.count()) + " ms";
}

}  // namespace

CSmtp::CSmtp() : CSmtp(SmtpOptions{}) {}

CSmtp::CSmtp(const SmtpOptions& options)
    : connector_(options.connector ? options.connector : platform::systemTcpConnector()),
      tlsLayer_(options.tls ? options.tls : platform::systemTlsLayer()),
      traceHook_(options.trace),
      configuredHelloName_(isPrintableWord(options.helloName) ? options.helloName : ""),
      caFile_(options.caFile),
      replyTimeout_(options.replyTimeout),
      connectTimeout_(options.connectTimeout),
      attemptLimit_(options.attemptLimit),
      security_(options.security),
      port_(defaultPort(options)) {}

CSmtp::~CSmtp() {
    Close();
}

int CSmtp::OnReplyNotice(int, const char*) {
    return 0;
}
int CSmtp::OnError(int, const char*) {
    return 0;
}
void CSmtp::OnReply(const char*, int, const char*) {}
bool CSmtp::OnSendProgress(const char*, size_t, size_t) {
    return true;
}

void CSmtp::SetLogin(std::string_view loginName, std::string_view password) {
    login_ = loginName;
    password_ = password;
    mask_ = SecretMask(password, loginName);
}

int CSmtp::reportError(int code) {
    if (code == -1)
        open_ = 0;  // the connection is gone: Close must not try QUIT
    fail(step_.c_str(), code == -1 ? noReplyReason_ : lastReply_, code);
    return OnError(code, lastReply_.c_str());
}

void CSmtp::fail(const char* step, std::string text, int code) {
    failure_ = SmtpStep{step, code, mask_.apply(std::move(text))};
    if (firstFailure_.name.empty())
        firstFailure_ = failure_;
}

void CSmtp::trace(const char* step, int code, const std::string& text) const {
    if (traceHook_)
        traceHook_(SmtpStep{step, code, mask_.apply(text)});
}

std::chrono::milliseconds CSmtp::limitFor(std::chrono::milliseconds wanted) const {
    auto now = std::chrono::steady_clock::now();
    if (deadline_ <= now)
        return std::chrono::milliseconds(0);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
    return std::min(wanted, left);
}

std::string CSmtp::timeOutText(std::chrono::milliseconds limit) const {
    if (limit < replyTimeout_)
        return "no reply before the attempt's time limit of " + limitText(attemptLimit_) +
               " ran out";
    return "no reply within " + limitText(replyTimeout_);
}

std::string CSmtp::greetingHint() const {
    // A server that expects TLS from the first byte waits silently for our handshake.
    if (!replyTimedOut_ || security_ == MailSecurity::Tls)
        return {};
    if (port_ == kImplicitTlsPort)
        return "the server did not greet; port 465 expects MailSecurity=TLS";
    return "the server did not greet; a server that expects TLS from the first byte (usually "
           "port 465) needs MailSecurity=TLS";
}

std::string CSmtp::tlsFault(std::string report) const {
    // A plain SMTP server greets at once; its "220 ..." is what TLS reads as a bad record
    // ("wrong version number").
    std::string_view line = std::string_view(*firstBytes_).substr(0, firstBytes_->find('\n'));
    line = stripFinalLineEnd(line);
    if (security_ != MailSecurity::Tls || replyCode(line) == -1)
        return report;
    std::string greeting(line);
    return report + "; the server greeted in plain text (\"" + greeting +
           "\"): this port expects MailSecurity=STARTTLS or AUTO";
}

bool CSmtp::Connect(const char* server) {
    std::string name = server ? server : "";
    Close();
    failure_ = firstFailure_ = SmtpStep{};
    deadline_ = std::chrono::steady_clock::now() + attemptLimit_;
    loginRefused_ = false;
    firstBytes_->clear();
    // Longer names are no host name at all; cutting one could reach a different host.
    if (name.empty() || name.size() > kMaxServerName || !fitsOneLine(name)) {
        fail("connect", "no usable server name");
        return false;
    }
    server_ = name;
    std::string error;
    stream_ = connector_->connect(server_, port_, limitFor(connectTimeout_), &error);
    const std::string where = server_ + ":" + std::to_string(port_);
    if (!stream_) {
        fail("connect", error.empty() ? "cannot connect to " + where : error);
        trace("connect", -1, failure_.text);
        return false;
    }
    trace("connect", 0, "connected to " + where);
    if (security_ == MailSecurity::Tls && !secureStream()) {
        Close();
        return false;
    }
    if (configuredHelloName_.empty() && !fullNameLooked_) {
        fullName_ = platform::fullyQualifiedHostName();  // a resolver query: once per client
        fullNameLooked_ = true;
    }
    helloName_ = configuredHelloName_.empty() ? fullName_ : configuredHelloName_;
    if (helloName_.empty()) {
        // Servers refuse a bare host name; an address literal of our end is always valid.
        std::string address = stream_->localAddress();
        helloName_ = address.empty() ? platform::localHostName() : "[" + address + "]";
    }
    step_ = "greeting";
    int code = SendCommand(nullptr);
    if (code == -1 && !greetingHint().empty())
        noReplyReason_ += ": " + greetingHint();
    trace("greeting", code, code == -1 ? noReplyReason_ : lastReply_);
    if (code != 220) {
        reportError(code);
        Close();
        return false;
    }
    if (SendHello() != 0) {
        Close();
        return false;
    }
    return true;
}

bool CSmtp::secureStream() {
    std::string report;
    if (security_ == MailSecurity::Tls)
        stream_ =
            std::make_unique<FirstBytesStream>(std::move(stream_), firstBytes_, kFirstBytesKept);
    stream_ = tlsLayer_->start(std::move(stream_), platform::TlsSettings{server_, caFile_},
                               limitFor(replyTimeout_), &report);
    if (!stream_) {
        open_ = 0;  // nothing more can be said on this connection, not even QUIT
        report = tlsFault(std::move(report));
        fail("TLS", report);
        trace("TLS", -1, report);
        return false;
    }
    encrypted_ = true;
    trace("TLS", 0, report);
    return true;
}

void CSmtp::Close() {
    if (!stream_)
        return;
    if (open_)
        SendQuit();
    stream_->shutdownBoth();
    stream_.reset();
    open_ = 0;
    encrypted_ = false;
    startTlsOffered_ = false;
    offered_ = EhloExtensions{};
}

int CSmtp::SendCommand(const char* command) {
    if (command)
        step_ = "command";
    return exchange(command, command ? std::strlen(command) : 0);
}

int CSmtp::talk(const char* step, const std::string& command) {
    step_ = step;
    int code = exchange(command.c_str(), command.size());
    trace(step, code, code == -1 ? noReplyReason_ : lastReply_);
    return code;
}

int CSmtp::exchange(const char* command, size_t length) {
    if (!stream_) {
        noReplyReason_ = "not connected";
        return -1;
    }
    if (command) {
        discardPending();
        if (!sendCommandText(command, length)) {
            noReplyReason_ = "the command could not be sent";
            return -1;
        }
    }
    return readReply(command);
}

void CSmtp::discardPending() {
    // Whatever the server sent unasked belongs to no command of ours. Bounded, so that a peer
    // that never stops sending cannot hold the thread here.
    char scrap[kChunkBytes];
    size_t dropped = 0;
    while (dropped < kMaxReplyBytes && stream_->waitReadable(std::chrono::milliseconds(0)) ==
                                           platform::TcpStream::Wait::kReady) {
        long n = stream_->receive(scrap, sizeof(scrap));
        if (n <= 0)
            break;
        dropped += static_cast<size_t>(n);
    }
}

bool CSmtp::sendCommandText(const char* command, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        size_t piece = std::min(kChunkBytes, length - sent);
        if (!stream_->sendAll(command + sent, piece, limitFor(replyTimeout_)))
            return false;
        sent += piece;
        if (length > kChunkBytes && !OnSendProgress(command, sent, length))
            return false;
    }
    return true;
}

int CSmtp::readReply(const char* command) {
    using Clock = std::chrono::steady_clock;
    std::string received;
    size_t end = std::string::npos;
    const auto start = Clock::now();
    const std::chrono::milliseconds limit = limitFor(replyTimeout_);
    char piece[kChunkBytes];
    noReplyReason_ = timeOutText(limit);
    replyTimedOut_ = false;
    while (end == std::string::npos) {
        if (received.size() > kMaxReplyBytes) {
            noReplyReason_ = "a reply too long to be one";
            break;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (elapsed >= limit) {
            replyTimedOut_ = true;
            break;
        }
        auto wait = stream_->waitReadable(limit - elapsed);
        if (wait == platform::TcpStream::Wait::kTimedOut)
            continue;
        long n =
            wait == platform::TcpStream::Wait::kReady ? stream_->receive(piece, sizeof(piece)) : -1;
        if (n <= 0) {
            noReplyReason_ = n == 0 ? "the server closed the connection" : "the connection failed";
            break;
        }
        received.append(piece, static_cast<size_t>(n));
        end = findReplyEnd(received);
    }
    if (end == std::string::npos) {
        lastReply_ = std::move(received);
        if (!lastReply_.empty())
            noReplyReason_ += " (after \"" + lastReply_.substr(0, 200) + "\")";
        return -1;
    }
    // Bytes after the reply's last line answer nothing we asked; they are dropped here just as
    // discardPending drops them before the next command.
    lastReply_ = std::string(stripFinalLineEnd(std::string_view(received).substr(0, end)));
    int code = replyCode(lastReply_);
    noReplyReason_ = code == -1 ? "a reply without a code: \"" + lastReply_.substr(0, 200) + "\""
                                : std::string();
    OnReply(command, code, lastReply_.c_str());
    return code;
}

}  // namespace mail
