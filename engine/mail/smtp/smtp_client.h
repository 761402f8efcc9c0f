// CSmtp: delivers one message to one SMTP server over one TCP connection, in strict command /
// reply lock-step, secured with TLS as the options say, with AUTH LOGIN when a login name is set
// and the server offers it. One attempt, Connect to the end of the mail, is bounded by the
// options' attempt limit; one refused login ends it. The object owns its connection (closed by
// Close and by the destructor) and belongs to the thread that made it; several clients may run at
// the same time on different threads and share nothing but the connector and the TLS layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tcp_client.h"
#include "smtp/secret_mask.h"
#include "smtp/smtp_options.h"
#include "smtp/smtp_protocol.h"

namespace mail {

class CMailMessage;

// Return values of the operations below: 0 success; -1 no usable reply (time-out, connection
// closed, socket error, send failure, a reply without a code) or a precondition failed (not
// connected, a value that does not fit one command line, a message that cannot be rendered,
// TLS that could not be had, a login that may not be sent); otherwise the SMTP reply code that
// ended the operation. Connect alone returns true or false.
class CSmtp {
  public:
    // The system's sockets and TLS, automatic security, the port of service "smtp"/"tcp" (else
    // 25), a 30-second reply limit and a 10-second connection limit.
    CSmtp();
    explicit CSmtp(const SmtpOptions& options);
    CSmtp(const CSmtp&) = delete;
    CSmtp& operator=(const CSmtp&) = delete;
    // Closes the connection (QUIT first when the greeting had succeeded).
    virtual ~CSmtp();

    // Hooks for refinement; the defaults are what the system uses. `text` is the last reply.
    // A notice about a reply that did not go as hoped. In Authenticate, a non-zero result after
    // 535 replaces the reply code (1 starts the login again); elsewhere the result is ignored.
    virtual int OnReplyNotice(int code, const char* text);
    // A failure that ends an operation; reached only through reportError. Result unused.
    virtual int OnError(int code, const char* text);
    // Every reply read: the command sent (null for the greeting), its code and text.
    virtual void OnReply(const char* command, int code, const char* text);
    // After each 1024-byte piece of a command longer than 1024 bytes; false abandons it.
    virtual bool OnSendProgress(const char* data, size_t sent, size_t total);

    // The login used for AUTH LOGIN; an empty name means no authentication.
    void SetLogin(std::string_view loginName, std::string_view password);

    // Connects to `server` (host name or dotted IPv4 address), starts TLS at once with
    // MailSecurity::Tls, reads the 220 greeting and greets (SendHello). True when the greeting
    // (and the login, when one is set) succeeded; on false the client is closed. Any previous
    // connection is closed first. Starts the attempt's time limit and forgets an earlier
    // refused login.
    bool Connect(const char* server);
    // Ends the connection: QUIT when open, then shutdown and close. Connect may follow.
    void Close();

    // Sends `command` (null: nothing, only read a reply) and reads one whole reply. Returns its
    // code or -1. Bytes the server sent before the command are discarded first.
    int SendCommand(const char* command);
    // EHLO (HELO when EHLO is refused), STARTTLS and EHLO again as the security setting asks,
    // then AUTH LOGIN when a login name is set. 0 when the mail may go on: logged in, no login
    // set, or a server that offers no AUTH LOGIN (it may take mail without). -1 when TLS was
    // required and could not be had or the password may not be sent; otherwise the code of the
    // refused greeting or of the refused login.
    int SendHello();
    // AUTH LOGIN: the first 334 prompt is answered with the login name, the second with the
    // password, whatever their text; a third is cancelled with "*". 0 when logged in or when no
    // login name is set; -1 without a word sent when the connection is not encrypted (the
    // password never goes out in the clear, except with MailSecurity::None) or the server did
    // not offer AUTH LOGIN. Once the server refused the login, every later call returns 535
    // without a word sent: one refused login per attempt, never a second that could lock the
    // account.
    int Authenticate();
    int SendQuit();
    // `address` without angle brackets.
    int SendMailFrom(const char* address);
    int SendRcptTo(const char* address);
    // DATA, the rendered message and the end-of-data line.
    int SendData(CMailMessage& message);
    // One whole transaction: MAIL FROM (with BODY=8BITMIME when the message holds 8-bit text and
    // the server offers it), RCPT TO for every recipient (blind ones included), DATA. A server
    // that does not offer 8BITMIME gets 8-bit content quoted-printable. A message without a
    // message id gets a fresh one (random, and this computer's name). -1 before anything is
    // sent when the message has no sender or no visible recipient, holds a value that could add
    // lines to the dialogue or the header, or cannot be rendered.
    int SendMail(CMailMessage& message);

    // The last reply as received (not masked: for the hooks' refinements, never for people).
    const std::string& LastReply() const { return lastReply_; }
    // The latest failure since Connect began (the one that ended the last operation that
    // failed): the step and the server's reply, or what went wrong when there was no reply.
    // Empty name: nothing failed.
    const SmtpStep& Failure() const { return failure_; }
    // The first failure since Connect began; it may have led to the latest (a refused login,
    // then a refused sender).
    const SmtpStep& FirstFailure() const { return firstFailure_; }
    bool IsConnected() const { return stream_ != nullptr; }
    bool IsOpen() const { return open_ != 0; }
    bool IsExtended() const { return extended_ != 0; }
    bool IsEncrypted() const { return encrypted_; }
    uint16_t Port() const { return port_; }
    std::chrono::milliseconds ReplyTimeout() const { return replyTimeout_; }
    std::chrono::milliseconds ConnectTimeout() const { return connectTimeout_; }

  protected:
    // Clears the open flag when the connection is gone (-1), notes the failure of the current
    // step, then calls OnError with the last reply.
    int reportError(int code);

  private:
    // One exchange named `step` for the trace and the failure record.
    int talk(const char* step, const std::string& command);
    int exchange(const char* command, size_t length);
    void discardPending();
    bool sendCommandText(const char* command, size_t length);
    int readReply(const char* command);
    // EHLO, else HELO; records what the server offers. 0 or the code of the refused HELO.
    int greet();
    // STARTTLS, the handshake and EHLO again. 0; the refusal's code (the connection stays
    // usable in the clear); or -1 when the handshake failed (the connection is gone).
    int startTls();
    // TLS over the current stream; false when the handshake failed.
    bool secureStream();
    int sendMailFrom(const std::string& address, bool eightBitBody);
    int sendDataText(const std::string& text);
    // Records a failure of `step`, with the reply code that ended it (0: none).
    void fail(const char* step, std::string text, int code = 0);
    // `wanted`, or what is left of the attempt when that is less (never below zero).
    std::chrono::milliseconds limitFor(std::chrono::milliseconds wanted) const;
    // Why no reply came when the time ran out.
    std::string timeOutText(std::chrono::milliseconds limit) const;
    // What the greeting's failure suggests about the security setting, or "".
    std::string greetingHint() const;
    // The failure report of a TLS handshake, with a hint when the server spoke plain SMTP.
    std::string tlsFault(std::string report) const;
    // Renders `message` for this server (see SendMail); false when it cannot be rendered.
    bool render(CMailMessage& message, std::string& text);
    // The domain of new message ids: the name this client greets with, when it is one.
    std::string messageDomain() const;
    void trace(const char* step, int code, const std::string& text) const;

    std::shared_ptr<platform::TcpConnector> connector_;
    std::shared_ptr<platform::TlsLayer> tlsLayer_;
    std::unique_ptr<platform::TcpStream> stream_;
    std::function<void(const SmtpStep&)> traceHook_;
    std::string configuredHelloName_;
    std::string fullName_;  // this computer's fully qualified name, when it has one
    std::string helloName_;
    std::string server_;
    std::string caFile_;
    std::string login_;
    std::string password_;
    std::string lastReply_;
    std::string noReplyReason_;  // why the last reply read was no reply (-1)
    SecretMask mask_;            // the password's forms, kept out of traces and failures
    // The first bytes received while TLS started at once (MailSecurity::Tls).
    std::shared_ptr<std::string> firstBytes_ = std::make_shared<std::string>();
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::string step_ = "command";
    SmtpStep failure_;
    SmtpStep firstFailure_;
    EhloExtensions offered_;
    std::chrono::milliseconds replyTimeout_;
    std::chrono::milliseconds connectTimeout_;
    std::chrono::milliseconds attemptLimit_;
    MailSecurity security_;
    uint16_t port_;
    int32_t tryExtended_ = 1;
    int32_t open_ = 0;
    int32_t extended_ = 0;
    bool encrypted_ = false;
    bool fullNameLooked_ = false;
    bool startTlsOffered_ = false;   // offered in the clear: no password goes out unencrypted
    bool replyTimedOut_ = false;     // the last reply read ran out of time
    bool loginRefused_ = false;      // the server refused the login during this attempt
    bool loginEndsAttempt_ = false;  // the last Authenticate ended the attempt (refused, withheld)
};

}  // namespace mail
