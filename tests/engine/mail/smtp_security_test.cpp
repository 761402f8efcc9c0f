// How CSmtp secures the connection, against a scripted peer: STARTTLS when offered or required,
// TLS from the first byte, and no password in the clear once STARTTLS was offered. TLS itself
// is played by a stand-in that leaves the stream in the clear (the real handshake is tested
// against a real server in smtp_real_server_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    explicit FakeTlsLayer(const ScriptedSmtpPeer& peer, bool works) : peer_(peer), works_(works) {}
    std::unique_ptr<platform::TcpStream> start(std::unique_ptr<platform::TcpStream> plain,
                                               const platform::TlsSettings& settings,
                                               std::chrono::milliseconds,
                                               std::string* report) override {
        starts.push_back(settings.serverName + " " + settings.caFile + " after " +
                         std::to_string(peer_.received().size()));
        *report = works_ ? "stand-in TLS" : "the server's certificate is not accepted: test";
        return works_ ? std::move(plain) : nullptr;
    }
    std::vector<std::string> starts;

  private:
    const ScriptedSmtpPeer& peer_;
    bool works_;
};

std::vector<PeerReply> replies(std::vector<std::string> texts) {
    std::vector<PeerReply> script;
    for (std::string& text : texts)
        script.push_back(reply(std::move(text)));
    return script;
}

TEST(SmtpSecurity, StartTlsAndTlsAsTheSettingSays) {
    const std::string user = base64("bob"), password = base64("pw");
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
        {"AUTO, not offered: the old dialogue",
         MailSecurity::Auto,
         {kGreeting, kEhloAuth, login[0], login[1], login[2], kBye},
         true,
         true,
         {"EHLO tester.example", "AUTH LOGIN", user, password, "QUIT"},
         {},
         ""},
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
         true,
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
        auto tls = std::make_shared<FakeTlsLayer>(peer, c.tlsWorks);
        SmtpOptions options = optionsFor(peer);
        options.tls = tls;
        options.security = c.security;
        options.caFile = "/etc/corp-ca.pem";
        RecordingSmtp smtp(options);
        smtp.SetLogin("bob", "pw");
        EXPECT_EQ(smtp.Connect("127.0.0.1"), c.connected);
        EXPECT_EQ(smtp.IsEncrypted(), c.connected && !tls->starts.empty());
        smtp.Close();
        ASSERT_TRUE(peer.waitForClosedConnections(1, 5s));
        EXPECT_EQ(peer.received(), c.lines);
        EXPECT_EQ(tls->starts, c.starts);
        EXPECT_EQ(smtp.Failure().name, c.failure) << smtp.Failure().text;
    }
}

TEST(SmtpSecurity, RefusedStartTlsIsTheFirstFailureOfTheMail) {
    // With AUTO the mail goes on in the clear without a login; the server's refusal of the
    // sender then ends it, and what led there is kept.
    ScriptedSmtpPeer peer(replies({kGreeting, kEhloStartTls, "454 4.7.0 TLS not available\r\n",
                                   "530 5.7.0 Authentication required\r\n", kBye}));
    SmtpOptions options = optionsFor(peer);
    options.tls = std::make_shared<FakeTlsLayer>(peer, true);
    RecordingSmtp smtp(options);
    smtp.SetLogin("bob", "pw");
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.SendMailFrom("bob@example.com"), 530);
    EXPECT_EQ(smtp.Failure().name, "MAIL FROM");
    EXPECT_EQ(smtp.Failure().text, "530 5.7.0 Authentication required");
    EXPECT_EQ(smtp.FirstFailure().name, "STARTTLS");
    EXPECT_EQ(smtp.FirstFailure().text, "454 4.7.0 TLS not available");
    smtp.Close();
}

}  // namespace
}  // namespace mail::test
