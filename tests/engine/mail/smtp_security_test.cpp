// How CSmtp secures the connection, against a scripted peer: STARTTLS when offered or required,
// TLS from the first byte, and no password in the clear once STARTTLS was offered. TLS itself
// is played by a stand-in that leaves the stream in the clear (the real handshake is tested
// against a real server in smtp_real_server_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/mail_message.h"
#include "smtp_test_helpers.h"

namespace mail::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr char kGreeting[] = "220 mail.example ready\r\n";
constexpr char kEhloStartTls[] = "250-mail.example\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n";
constexpr char kEhloAuth[] = "250-mail.example\r\n250 AUTH LOGIN\r\n";
constexpr char kBye[] = "221 bye\r\n";

// Stands in for TLS on the client's thread: the stream goes on as it is, or the handshake fails.
// Records the name and CA file of each start, and how many lines the peer had received then.
class FakeTlsLayer : public platform::TlsLayer {
  public:
    // peer_ is kept by reference, so the peer must outlive this layer; in each loop turn the peer
    // is declared first and so is destroyed last.
    explicit FakeTlsLayer(const ScriptedSmtpPeer& peer, bool works) : peer_(peer), works_(works) {}
    // Returns the plain stream unchanged when works_ is true. Otherwise it returns null, which the
    // client must treat as a failed handshake. The report text goes back through the out parameter
    // in both cases.
    std::unique_ptr<platform::TcpStream> start(std::unique_ptr<platform::TcpStream> plain,
                                               const platform::TlsSettings& settings,
                                               std::chrono::milliseconds,
                                               std::string* report) override {
        starts.push_back(settings.serverName + " " + settings.caFile + " after " +
                         std::to_string(peer_.received().size()));
        *report = works_ ? "stand-in TLS" : "the server's certificate is not accepted: test";
        return works_ ? std::move(plain) : nullptr;
    }
    // Public so the test can compare it after Connect; an empty vector means start was never
    // called.
    std::vector<std::string> starts;

  private:
    const ScriptedSmtpPeer& peer_;
    bool works_;
};

// Wraps each text with reply(), in order, into the peer's script; texts is taken by value so each
// string can be moved.
std::vector<PeerReply> replies(std::vector<std::string> texts) {
    std::vector<PeerReply> script;
    for (std::string& text : texts)
        script.push_back(reply(std::move(text)));
    return script;
}

// Each case runs one connection against a fresh peer and layer, then checks the commands the peer
// received, the handshake starts and the failure name.
TEST(SmtpSecurity, StartTlsAndTlsAsTheSettingSays) {
    const std::string user = base64("bob"), password = base64("pw");
    // Two 334 challenges and a final 235. The client answers each challenge with the base64 of the
    // user and of the password, which is why those two strings appear among the expected lines.
    const std::string login[] = {"334 VXNlciBOYW1lAA==\r\n", "334 UGFzc3dvcmQA\r\n", "235 ok\r\n"};
    struct Case {
        const char* name;
        MailSecurity security;
        std::vector<std::string> script;
        bool tlsWorks;
        bool connected;
        Lines lines;
        Lines starts;  // "server caFile after <lines the peer had received>"
        const char* failure;
    };
    const Lines loggedIn{"AUTH LOGIN", user, password};
    // The failing Auto cases name "AUTH LOGIN" rather than "STARTTLS", because the refusal happens
    // at the login step. A failed handshake names "TLS" and sends nothing more, not even QUIT, so
    // the lines stop at STARTTLS, or are empty when TLS starts before any command.
    const Case cases[] = {
        {"AUTO, offered",
         MailSecurity::Auto,
         {kGreeting, kEhloStartTls, "220 go ahead\r\n", kEhloAuth, login[0], login[1], login[2],
          kBye},
         true,
         true,
         {"EHLO tester.example", "STARTTLS", "EHLO tester.example", "AUTH LOGIN", user, password,
          "QUIT"},
         {"127.0.0.1 /etc/corp-ca.pem after 2"},
         ""},
        {"STARTTLS, offered",
         MailSecurity::StartTls,
         {kGreeting, kEhloStartTls, "220 go ahead\r\n", kEhloAuth, login[0], login[1], login[2],
          kBye},
         true,
         true,
         {"EHLO tester.example", "STARTTLS", "EHLO tester.example", "AUTH LOGIN", user, password,
          "QUIT"},
         {"127.0.0.1 /etc/corp-ca.pem after 2"},
         ""},
        {"AUTO, not offered (or removed on the way): no password in the clear",
         MailSecurity::Auto,
         {kGreeting, kEhloAuth, kBye},
         true,
         false,
         {"EHLO tester.example", "QUIT"},
         {},
         "AUTH LOGIN"},
        {"STARTTLS, not offered",
         MailSecurity::StartTls,
         {kGreeting, kEhloAuth, kBye},
         true,
         false,
         {"EHLO tester.example", "QUIT"},
         {},
         "STARTTLS"},
        {"AUTO, offered, then refused: no password in the clear",
         MailSecurity::Auto,
         {kGreeting, kEhloStartTls, "454 TLS not available\r\n", kBye},
         true,
         false,
         {"EHLO tester.example", "STARTTLS", "QUIT"},
         {},
         "AUTH LOGIN"},
        {"STARTTLS, offered, then refused",
         MailSecurity::StartTls,
         {kGreeting, kEhloStartTls, "454 TLS not available\r\n", kBye},
         true,
         false,
         {"EHLO tester.example", "STARTTLS", "QUIT"},
         {},
         "STARTTLS"},
        {"AUTO, the handshake fails: nothing more is said",
         MailSecurity::Auto,
         {kGreeting, kEhloStartTls, "220 go ahead\r\n", kEhloAuth, kBye},
         false,
         false,
         {"EHLO tester.example", "STARTTLS"},
         {"127.0.0.1 /etc/corp-ca.pem after 2"},
         "TLS"},
        {"NONE, offered: never TLS",
         MailSecurity::None,
         {kGreeting, kEhloStartTls, login[0], login[1], login[2], kBye},
         true,
         true,
         {"EHLO tester.example", "AUTH LOGIN", user, password, "QUIT"},
         {},
         ""},
        {"TLS from the first byte",
         MailSecurity::Tls,
         {kGreeting, kEhloAuth, login[0], login[1], login[2], kBye},
         true,
         true,
         {"EHLO tester.example", "AUTH LOGIN", user, password, "QUIT"},
         {"127.0.0.1 /etc/corp-ca.pem after 0"},
         ""},
        {"TLS from the first byte, the handshake fails",
         MailSecurity::Tls,
         {kGreeting, kEhloAuth, kBye},
         false,
         false,
         {},
         {"127.0.0.1 /etc/corp-ca.pem after 0"},
         "TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpPeer peer(replies(c.script));
        // The layer holds the peer by reference so it can record how many lines had arrived at
        // each start.
        auto tls = std::make_shared<FakeTlsLayer>(peer, c.tlsWorks);
        // optionsFor sets MailSecurity::None; the case's own setting replaces it on the next
        // lines.
        SmtpOptions options = optionsFor(peer);
        options.tls = tls;
        options.security = c.security;
        // This path must reappear in every recorded start, showing that the setting reaches the
        // TLS layer.
        options.caFile = "/etc/corp-ca.pem";
        RecordingSmtp smtp(options);
        // A login is set in every case, so Auto and StartTls must decide whether the password may
        // be sent.
        smtp.SetLogin("bob", "pw");
        EXPECT_EQ(smtp.Connect("127.0.0.1"), c.connected);
        // Encryption is expected only on a successful connection that recorded a start; NONE and
        // refused cases record none.
        EXPECT_EQ(smtp.IsEncrypted(), c.connected && !tls->starts.empty());
        smtp.Close();
        // Waits up to five seconds for the peer to see the connection close, so received() is
        // complete before it is compared.
        ASSERT_TRUE(peer.waitForClosedConnections(1, 5s));
        EXPECT_EQ(peer.received(), c.lines);
        EXPECT_EQ(tls->starts, c.starts);
        // The failure text is streamed on mismatch to show why the client stopped.
        EXPECT_EQ(smtp.Failure().name, c.failure) << smtp.Failure().text;
    }
}

TEST(SmtpSecurity, AutoSendsMailWithoutTlsButNeverThePassword) {
    // An attacker on the way can remove STARTTLS from the server's reply or refuse it in the
    // server's name; the password must not follow in the clear, and the failure must say how
    // to allow it where that is really wanted.
    struct Case {
        const char* name;
        std::vector<std::string> script;
        const char* login;  // "" : none
        bool connected;
        const char* failure;
        // The name of the step that failed first, which can differ from the final failure text; it
        // is empty when nothing failed.
        const char* firstFailure;
    };
    // In the second case the EHLO reply has a single line, which only greets, so nothing is
    // offered and the client reports the same failure as when only STARTTLS is missing. The last
    // case scripts replies for MAIL, RCPT, DATA (354) and the queued message.
    const Case cases[] = {
        {"STARTTLS not offered",
         {kGreeting, kEhloAuth, kBye},
         "bob",
         false,
         "not sent: the server does not offer STARTTLS, and the password is never sent "
         "unencrypted; MailSecurity=NONE allows it",
         "AUTH LOGIN"},
        {"STARTTLS not offered, and AUTH offered only after it",
         {kGreeting, "250 mail.example\r\n", kBye},
         "bob",
         false,
         "not sent: the server does not offer STARTTLS, and the password is never sent "
         "unencrypted; MailSecurity=NONE allows it",
         "AUTH LOGIN"},
        {"STARTTLS offered, then refused",
         {kGreeting, kEhloStartTls, "454 4.7.0 TLS not available\r\n", kBye},
         "bob",
         false,
         "not sent: the server offered STARTTLS but did not start it, and the password is never "
         "sent unencrypted; MailSecurity=NONE allows it",
         "STARTTLS"},
        {"no login: the mail may go in the clear",
         {kGreeting, kEhloAuth, "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n", kBye},
         "",
         true,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpPeer peer(replies(c.script));
        SmtpOptions options = optionsFor(peer);
        options.security = MailSecurity::Auto;
        options.tls = std::make_shared<FakeTlsLayer>(peer, true);
        RecordingSmtp smtp(options);
        // An empty user means no login, which lets Auto go on without TLS.
        smtp.SetLogin(c.login, "pw");
        // ASSERT ends the case at once if Connect disagrees, so no mail is sent on an unexpected
        // state.
        ASSERT_EQ(smtp.Connect("127.0.0.1"), c.connected) << smtp.Failure().text;
        EXPECT_EQ(smtp.Failure().text, c.failure);
        EXPECT_EQ(smtp.FirstFailure().name, c.firstFailure);
        if (c.connected) {
            CMailMessage message;
            message.sender = CMailAddress("bob@example.com", nullptr);
            message.recipient = CMailAddress("ops@example.com", nullptr);
            message.AddPart(CMailPart("hello\r\n", "text/plain", "us-ascii", MailEncoding::Auto));
            // The message has one plain part; SendMail is expected to return 0 with the scripted
            // replies.
            EXPECT_EQ(smtp.SendMail(message), 0);
        }
        smtp.Close();
        ASSERT_TRUE(peer.waitForClosedConnections(1, 5s));
        // Every case, successful or not, is checked for no AUTH command and no base64 of the
        // password anywhere on the wire.
        for (const std::string& line : peer.received()) {
            EXPECT_EQ(line.find("AUTH"), std::string::npos);
            EXPECT_EQ(line.find(base64("pw")), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace mail::test
