// One delivery attempt as a user sees it, against a scripted peer: failures that name the
// likely mix-up of the security setting, the time limit of the whole attempt, and a second
// connection only where no server answered at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alert/mail_delivery.h"
#include "smtp_test_helpers.h"

namespace mail::test {
namespace {

using namespace std::chrono_literals;

// Reaches the scripted peer whatever port the client dials, so that the client can believe it
// talks to port 465 (which a test cannot bind).
class RedirectingConnector : public platform::TcpConnector {
  public:
    explicit RedirectingConnector(uint16_t port) : port_(port) {}
    std::unique_ptr<platform::TcpStream> connect(const std::string& host, uint16_t,
                                                 std::chrono::milliseconds limit,
                                                 std::string* error) override {
        return platform::systemTcpConnector()->connect(host, port_, limit, error);
    }

  private:
    uint16_t port_;
};

MailJob jobFor(const ScriptedSmtpPeer& peer, const char* login) {
    MailJob job{"127.0.0.1", login, "pw", "alice@example.com", "ops@example.com", "s",
                "hi\r\n",    "",    {}};
    job.options.smtp = optionsFor(peer, 200ms);
    return job;
}

TEST(SmtpAttempt, AServerThatDoesNotGreetIsNamedForTheSecuritySetting) {
    // A server that expects TLS from the first byte waits in silence for the handshake; one
    // connection is enough to see that, and a second would only double the wait.
    struct Case {
        const char* name;
        MailSecurity security;
        bool dialsPort465;
        std::string failure;  // after "server 127.0.0.1:PORT, "
    };
    const Case cases[] = {
        {"AUTO on port 465", MailSecurity::Auto, true,
         "step greeting: no reply within 200 ms: the server did not greet; port 465 expects "
         "MailSecurity=TLS"},
        {"STARTTLS on port 465", MailSecurity::StartTls, true,
         "step greeting: no reply within 200 ms: the server did not greet; port 465 expects "
         "MailSecurity=TLS"},
        {"AUTO on another port", MailSecurity::Auto, false,
         "step greeting: no reply within 200 ms: the server did not greet; a server that "
         "expects TLS from the first byte (usually port 465) needs MailSecurity=TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpPeer peer({silence()});
        MailJob job = jobFor(peer, "alice");
        job.options.smtp.security = c.security;
        if (c.dialsPort465) {
            job.options.smtp.port = 465;
            job.options.smtp.connector = std::make_shared<RedirectingConnector>(peer.port());
        }
        DeliveryOutcome outcome = DeliverMail(job);
        EXPECT_FALSE(outcome.delivered);
        const std::string port = c.dialsPort465 ? "465" : std::to_string(peer.port());
        EXPECT_EQ(DescribeFailedDelivery(outcome, "pw"),
                  "Alert mail not delivered: server 127.0.0.1:" + port + ", " + c.failure);
        EXPECT_TRUE(peer.waitForClosedConnections(1, 5s));
        EXPECT_EQ(peer.connections(), 1);
    }
}

TEST(SmtpAttempt, TheWholeAttemptIsBounded) {
    // Each reply comes well within the reply limit, but together they take longer than the
    // attempt may: a server that stalls step by step cannot hold the sending thread.
    auto slow = [](std::string text) {
        return PeerReply{{text.substr(0, 1), text.substr(1)}, 300ms, false};
    };
    ScriptedSmtpPeer peer({slow("220 ready\r\n"), slow("250 ok\r\n"), slow("250 ok\r\n"),
                           slow("250 ok\r\n"), slow("354 go\r\n"), slow("250 queued\r\n"),
                           reply("221 bye\r\n")});
    MailJob job = jobFor(peer, "");
    job.options.smtp.replyTimeout = 10s;
    job.options.smtp.attemptLimit = 700ms;
    DeliveryOutcome outcome = DeliverMail(job);
    EXPECT_FALSE(outcome.delivered);
    EXPECT_EQ(
        outcome.failure.text.rfind("no reply before the attempt's time limit of 700 ms ran out", 0),
        0u)
        << outcome.failure.name << ": " << outcome.failure.text;
    EXPECT_TRUE(peer.waitForClosedConnections(1, 5s));
    EXPECT_EQ(peer.connections(), 1);
}

TEST(SmtpAttempt, OnlyAServerThatCannotBeReachedIsDialledTwice) {
    struct Case {
        const char* name;
        std::vector<PeerReply> script;
        int connections;
    };
    const Case cases[] = {
        {"greeting refused", {reply("554 go away\r\n")}, 1},
        {"server hangs up", {PeerReply{{"220 ready\r\n"}, 0ms, true}}, 1},
        {"login refused",
         {reply("220 ready\r\n"), reply("250-mail.example\r\n250 AUTH LOGIN\r\n"),
          reply("334 VXNlcm5hbWU6\r\n"), reply("334 UGFzc3dvcmQ6\r\n"), reply("535 no\r\n"),
          reply("221 bye\r\n")},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpPeer peer(c.script);
        DeliveryOutcome outcome = DeliverMail(jobFor(peer, "alice"));
        EXPECT_FALSE(outcome.delivered);
        EXPECT_TRUE(peer.waitForClosedConnections(c.connections, 5s));
        EXPECT_EQ(peer.connections(), c.connections);
    }
    auto network = std::make_shared<UnreachableConnector>();
    ScriptedSmtpPeer unused(std::vector<PeerReply>{});
    MailJob unreachable = jobFor(unused, "alice");
    unreachable.options.smtp.connector = network;
    EXPECT_EQ(DeliverMail(unreachable).failure.name, "connect");
    EXPECT_EQ(network->attempts.load(), 2);
}

}  // namespace
}  // namespace mail::test
