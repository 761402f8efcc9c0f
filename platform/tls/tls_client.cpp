// The TLS layer over OpenSSL. A TlsStream owns its OpenSSL objects and the plain stream under
// it; OpenSSL reads and writes only two memory buffers, and this file moves the bytes between
// them and the plain stream, so every wait is bounded the way the plain stream bounds it.
#include "platform/tls_client.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The piece size for moving bytes between OpenSSL's memory BIOs and the plain stream, the largest
// plaintext a TLS record carries.
constexpr size_t kPieceBytes = 16 * 1024;

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// The remainder is never negative, so a deadline that has passed gives waits of 0 ms that only
// check. A negative limit would make the POSIX stream wait without end.
milliseconds leftUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return std::max(left, milliseconds(0));
}

// The oldest error OpenSSL queued on this thread, in words (the queue is emptied).
std::string openSslError(const char* fallback) {
    // Only the oldest code is described. The rest are discarded so that they cannot turn up in a
    // later check.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// Chooses between an IP-address check and a host-name check. IPv6 literals take the host-name
// path.
bool isIpv4Literal(const std::string& name) {
    in_addr address{};
    return ::inet_pton(AF_INET, name.c_str(), &address) == 1;
}

// A TcpStream that encrypts through OpenSSL over another TcpStream. Plaintext decrypted beyond
// what receive asked for waits in decrypted_, and ended_ and failed_ stay set once set.
class TlsStream final : public TcpStream {
  public:
    TlsStream(SslCtxPtr ctx, SslPtr ssl, std::unique_ptr<TcpStream> plain)
        : ctx_(std::move(ctx)), ssl_(std::move(ssl)), plain_(std::move(plain)) {
        // These are the memory BIOs attached by makeConnection. ssl_ owns them, so they are only
        // borrowed here.
        network_ = SSL_get_rbio(ssl_.get());
        outgoing_ = SSL_get_wbio(ssl_.get());
    }

    // The client handshake; false with `report` set when it fails.
    bool handshake(milliseconds limit, std::string* report) {
        // One deadline bounds the whole handshake across all its round trips.
        const auto deadline = Clock::now() + limit;
        ERR_clear_error();
        for (;;) {
            int rc = SSL_do_handshake(ssl_.get());
            // Every step's output is flushed, even when OpenSSL then wants to read, because the
            // server only answers after it gets that flight.
            if (!flush(leftUntil(deadline)))
                return fail(report, "the server stopped taking data during the TLS handshake");
            if (rc == 1)
                return true;
            // Any result other than WANT_READ ends the handshake.
            if (SSL_get_error(ssl_.get(), rc) != SSL_ERROR_WANT_READ)
                return fail(report, handshakeFault());
            switch (pull(leftUntil(deadline))) {
                case Pulled::kBytes:
                    break;
                case Pulled::kTimedOut:
                    return fail(report, "no answer during the TLS handshake within " +
                                            std::to_string(limit.count()) + " ms");
                case Pulled::kEnded:
                    return fail(report,
                                "the server closed the connection during the TLS handshake");
                case Pulled::kFailed:
                    return fail(report, "the connection failed during the TLS handshake");
            }
        }
    }

    // The protocol and cipher of the finished handshake, for example "TLSv1.3,
    // TLS_AES_128_GCM_SHA256, certificate verified". It is only called after a successful
    // handshake.
    std::string summary() const {
        return std::string(SSL_get_version(ssl_.get())) + ", " + SSL_get_cipher_name(ssl_.get()) +
               ", certificate verified";
    }

    Wait waitReadable(milliseconds limit) override {
        const auto deadline = Clock::now() + limit;
        // Decrypts until a byte is buffered, the stream ends or it fails. kReady therefore also
        // covers an ended stream and a failure with buffered data, and receive tells these cases
        // apart.
        while (decrypted_.empty() && !ended_ && !failed_) {
            ERR_clear_error();
            char piece[kPieceBytes];
            int n = SSL_read(ssl_.get(), piece, sizeof(piece));
            if (n > 0) {
                decrypted_.append(piece, static_cast<size_t>(n));
                // One successful read is enough. Any further records stay with OpenSSL until the
                // next call.
                break;
            }
            int error = SSL_get_error(ssl_.get(), n);
            // A message after the handshake (a session ticket, a key update) may want an answer.
            if (!flush(leftUntil(deadline))) {
                failed_ = true;
                break;
            }
            if (error == SSL_ERROR_ZERO_RETURN) {
                ended_ = true;  // the server's close_notify
            } else if (error != SSL_ERROR_WANT_READ) {
                failed_ = true;
            } else {
                switch (pull(leftUntil(deadline))) {
                    case Pulled::kBytes:
                        break;
                    case Pulled::kTimedOut:
                        // A time-out changes no state, so a later call can try again.
                        return Wait::kTimedOut;
                    case Pulled::kEnded:
                        ended_ = true;
                        break;
                    case Pulled::kFailed:
                        failed_ = true;
                        break;
                }
            }
        }
        // Buffered plaintext is handed out before a failure is reported.
        return failed_ && decrypted_.empty() ? Wait::kFailed : Wait::kReady;
    }

    long receive(char* buffer, size_t size) override {
        if (decrypted_.empty())
            waitReadable(milliseconds(0));
        if (decrypted_.empty())
            return ended_ ? 0 : -1;
        size_t n = std::min(size, decrypted_.size());
        decrypted_.copy(buffer, n);
        decrypted_.erase(0, n);
        return static_cast<long>(n);
    }

    // Every SSL_write result is flushed at once. `limit` bounds each wait, not the whole call.
    bool sendAll(const char* data, size_t size, milliseconds limit) override {
        if (failed_)
            return false;
        size_t done = 0;
        while (done < size) {
            ERR_clear_error();
            // SSL_write takes an int, so larger requests go out in pieces of at most INT_MAX
            // bytes.
            int piece = static_cast<int>(std::min<size_t>(size - done, INT_MAX));
            int n = SSL_write(ssl_.get(), data + done, piece);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (SSL_get_error(ssl_.get(), n) != SSL_ERROR_WANT_READ ||
                       pull(limit) != Pulled::kBytes) {
                failed_ = true;
                return false;
            }
            if (!flush(limit)) {
                failed_ = true;
                return false;
            }
        }
        return true;
    }

    void shutdownBoth() override {
        // close_notify, best effort: the dialogue has ended and nobody waits for the answer.
        if (!failed_ && SSL_is_init_finished(ssl_.get())) {
            ERR_clear_error();
            SSL_shutdown(ssl_.get());
            flush(milliseconds(0));
        }
        ERR_clear_error();
        // The plain stream is shut down in every case, including after a failure.
        plain_->shutdownBoth();
    }

    std::string localAddress() const override { return plain_->localAddress(); }

  private:
    enum class Pulled { kBytes, kTimedOut, kEnded, kFailed };

    // Hands OpenSSL's pending output to the plain stream.
    bool flush(milliseconds limit) {
        char piece[kPieceBytes];
        // The loop sends in pieces of 16 KiB, so 40 KiB pending go out as 16 + 16 + 8.
        while (BIO_ctrl_pending(outgoing_) > 0) {
            int n = BIO_read(outgoing_, piece, sizeof(piece));
            if (n <= 0 || !plain_->sendAll(piece, static_cast<size_t>(n), limit))
                return false;
        }
        return true;
    }

    // Gives OpenSSL the next bytes from the server, waiting at most `limit`.
    Pulled pull(milliseconds limit) {
        switch (plain_->waitReadable(limit)) {
            case Wait::kTimedOut:
                return Pulled::kTimedOut;
            case Wait::kFailed:
                return Pulled::kFailed;
            case Wait::kReady:
                break;
        }
        char piece[kPieceBytes];
        long n = plain_->receive(piece, sizeof(piece));
        if (n < 0)
            return Pulled::kFailed;
        if (n == 0)
            return Pulled::kEnded;
        // A short BIO_write counts as a failure.
        return BIO_write(network_, piece, static_cast<int>(n)) == n ? Pulled::kBytes
                                                                    : Pulled::kFailed;
    }

    // Why the handshake was refused: the certificate's fault when there is one.
    std::string handshakeFault() {
        // The verification result is checked first so that a refused certificate gets its X509
        // reason rather than the generic OpenSSL error.
        long verdict = SSL_get_verify_result(ssl_.get());
        if (verdict != X509_V_OK) {
            ERR_clear_error();
            return std::string("the server's certificate is not accepted: ") +
                   X509_verify_cert_error_string(verdict);
        }
        return "the TLS handshake failed: " + openSslError("no reason given");
    }

    bool fail(std::string* report, std::string text) {
        // Marks the stream failed, so sendAll and waitReadable stop using it afterwards.
        failed_ = true;
        if (report)
            *report = std::move(text);
        return false;
    }

    SslCtxPtr ctx_;
    SslPtr ssl_;
    std::unique_ptr<TcpStream> plain_;
    BIO* network_ = nullptr;   // bytes from the server, owned by ssl_
    BIO* outgoing_ = nullptr;  // bytes for the server, owned by ssl_
    std::string decrypted_;
    // Set after the server's close_notify or when the plain stream ends.
    bool ended_ = false;
    bool failed_ = false;
};

// A client context that trusts the system's CAs and those of `caFile`; null with `report` set.
SslCtxPtr makeContext(const std::string& caFile, std::string* report) {
    ERR_clear_error();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        *report = "no TLS context: " + openSslError("out of memory");
        return nullptr;
    }
    // TLS 1.2 is the lowest accepted version. SSL_VERIFY_PEER makes the handshake fail when the
    // chain or the name does not verify.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
        *report =
            "the system's trusted certificates cannot be read: " + openSslError("no reason given");
        return nullptr;
    }
    // The extra CA file is added to the system's trust store, not put in its place.
    if (!caFile.empty() && SSL_CTX_load_verify_file(ctx.get(), caFile.c_str()) != 1) {
        *report = "the CA file " + caFile + " cannot be used: " + openSslError("no certificate");
        return nullptr;
    }
    return ctx;
}

// A client connection that checks the certificate against `name`; null with `report` set.
SslPtr makeConnection(SSL_CTX* ctx, const std::string& name, std::string* report) {
    SslPtr ssl(SSL_new(ctx));
    BIO* network = BIO_new(BIO_s_mem());
    BIO* outgoing = BIO_new(BIO_s_mem());
    // When SSL_new works but a BIO does not, SslPtr frees the SSL. BIO_free accepts null for the
    // one that failed.
    if (!ssl || !network || !outgoing) {
        BIO_free(network);
        BIO_free(outgoing);
        *report = "no TLS connection: " + openSslError("out of memory");
        return nullptr;
    }
    // From here on ssl owns both BIOs: pull feeds the first and flush drains the second.
    SSL_set_bio(ssl.get(), network, outgoing);
    SSL_set_connect_state(ssl.get());
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    // A wildcard only matches a whole left-most label, so *.example.com is accepted but
    // f*.example.com is not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool named;
    // An IP literal is checked against the certificate's IP addresses and is not sent as SNI.
    if (isIpv4Literal(name)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    } else {
        // A name gets both the certificate check and SNI, which lets a server with several
        // certificates pick the matching one.
        named = !name.empty() && X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0) == 1 &&
                SSL_set_tlsext_host_name(ssl.get(), name.c_str()) == 1;
    }
    if (!named) {
        *report = "the server name \"" + name + "\" cannot be checked against a certificate";
        ERR_clear_error();
        return nullptr;
    }
    return ssl;
}

class OpenSslTlsLayer final : public TlsLayer {
  public:
    std::unique_ptr<TcpStream> start(std::unique_ptr<TcpStream> plain, const TlsSettings& settings,
                                     milliseconds limit, std::string* report) override {
        // On success `text` ends up holding the summary, and on failure the first reason. Either
        // way it goes to report.
        std::string text;
        std::unique_ptr<TcpStream> result;
        // On any failure, result stays null and the plain stream is released when start returns.
        if (SslCtxPtr ctx = makeContext(settings.caFile, &text)) {
            if (SslPtr ssl = makeConnection(ctx.get(), settings.serverName, &text)) {
                auto stream =
                    std::make_unique<TlsStream>(std::move(ctx), std::move(ssl), std::move(plain));
                if (stream->handshake(limit, &text)) {
                    text = stream->summary();
                    result = std::move(stream);
                }
            }
        }
        if (report)
            *report = std::move(text);
        return result;
    }
};

}  // namespace

// Test-loads the file into a throwaway context with the same call makeContext uses. An empty
// problem means the file is usable, and an empty name is refused first.
bool usableCaFile(const std::string& caFile, std::string* problem) {
    ERR_clear_error();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    std::string reason;
    if (caFile.empty())
        reason = "no file named";
    else if (!ctx)
        reason = "no TLS context: " + openSslError("out of memory");
    else if (SSL_CTX_load_verify_file(ctx.get(), caFile.c_str()) != 1)
        reason = openSslError("no certificate");
    if (problem)
        *problem = reason;
    return reason.empty();
}

// Every caller shares one layer, made on the first call.
std::shared_ptr<TlsLayer> systemTlsLayer() {
    static const std::shared_ptr<TlsLayer> layer = std::make_shared<OpenSslTlsLayer>();
    return layer;
}

}  // namespace platform
