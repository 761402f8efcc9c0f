// CSmtp against a scripted peer on 127.0.0.1: connecting, greeting, EHLO / HELO, AUTH LOGIN,
// reply framing, time-outs and the pieces a long command is sent in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host_name.h"
#include "real_smtp_server.h"
#include "smtp_test_helpers.h"

namespace mail::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Greeting shared by most scripts below; the client records it without its CR LF.
constexpr char kGreeting[] = "220 mail.example ready\r\n";
// A two-line EHLO reply whose last line lists LOGIN among the mechanisms, which is what lets the
// client start AUTH LOGIN after EHLO.
constexpr char kEhloWithAuth[] = "250-mail.example\r\n250 AUTH PLAIN LOGIN\r\n";
// aiosmtpd's own prompts: "User Name" and "Password", each with a NUL byte.
constexpr char kUserPrompt[] = "334 VXNlciBOYW1lAA==\r\n";
constexpr char kPassPrompt[] = "334 UGFzc3dvcmQA\r\n";

// Closes the client and waits until the peer has seen the connection end.
Lines finish(CSmtp& smtp, ScriptedSmtpPeer& peer) {
    // Close sends QUIT while the dialogue is still open; the failure tests below expect it to send
    // none.
    smtp.Close();
    // The peer records lines on its own thread. Waiting until it has closed the connection makes
    // received() complete, QUIT included, instead of racing the last line.
    EXPECT_TRUE(peer.waitForClosedConnections(1, 5s));
    return peer.received();
}

// The peer sends "220 mail.exa", waits 80 ms, then sends the rest. The client must keep reading
// until CR LF instead of taking the first recv as the whole reply.
TEST(SmtpDialogue, GreetingInTwoPiecesIsReadAsOneReply) {
    ScriptedSmtpPeer peer({PeerReply{{"220 mail.exa", "mple ready\r\n"}, 80ms},
                           reply("250 mail.example\r\n"), reply("221 bye\r\n")});
    RecordingSmtp smtp(optionsFor(peer));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    ASSERT_FALSE(smtp.replies.empty());
    EXPECT_EQ(smtp.replies[0], std::make_pair(220, std::string("220 mail.example ready")));
    // tester.example is the hello name optionsFor sets. The split greeting caused no extra
    // command.
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "QUIT"}));
    EXPECT_TRUE(smtp.errors.empty());
}

TEST(SmtpDialogue, FailedGreetingClosesWithoutQuit) {
    struct Case {
        const char* name;
        PeerReply greeting;
        int code;
    };
    // The code expected in errors for each bad greeting. It is -1 where no code was read: a
    // time-out after 150 ms, a hang-up before CR LF, or text without a number. Where the server
    // refuses, it is the refusal's own code.
    const Case cases[] = {
        {"never answers", silence(), -1},
        {"refuses service", reply("554 no service here\r\n"), 554},
        {"hangs up mid-line", PeerReply{{"220 mail.exam"}, 0ms, true}, -1},
        {"answers without a code", reply("OK ready\r\n"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpPeer peer({c.greeting, reply("250 ok\r\n")});
        // The 150 ms reply time-out keeps the "never answers" case short instead of waiting out
        // the 30 s default.
        RecordingSmtp smtp(optionsFor(peer, 150ms));
        EXPECT_FALSE(smtp.Connect("127.0.0.1"));
        EXPECT_FALSE(smtp.IsConnected());
        EXPECT_EQ(smtp.errors, std::vector<int>{c.code});
        EXPECT_EQ(smtp.Failure().name, "greeting");
        // An empty list: after a failed greeting the client closes without sending anything, not
        // even QUIT.
        EXPECT_EQ(finish(smtp, peer), Lines{});
    }
}

TEST(SmtpDialogue, MultiLineReplyIsReadToItsLastLine) {
    // The last line of the EHLO reply comes late: it must not be taken as the AUTH reply.
    ScriptedSmtpPeer peer(
        {reply(kGreeting),
         PeerReply{{"250-mail.example\r\n250-AUTH LOGIN\r\n", "250 HELP\r\n"}, 100ms},
         reply(kUserPrompt), reply(kPassPrompt), reply("235 welcome\r\n"), reply("221 bye\r\n")});
    RecordingSmtp smtp(optionsFor(peer));
    smtp.SetLogin("alice", "s3cret");
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_TRUE(smtp.IsExtended());
    ASSERT_GE(smtp.replies.size(), 2u);
    // The whole multi-line reply is kept with the inner CR LFs, and only the last line end is
    // dropped. Its text spans all three lines although the last one arrived 100 ms after the first
    // two.
    EXPECT_EQ(smtp.replies[1],
              std::make_pair(250, std::string("250-mail.example\r\n250-AUTH LOGIN\r\n250 HELP")));
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "AUTH LOGIN", base64("alice"),
                                         base64("s3cret"), "QUIT"}));
    EXPECT_TRUE(smtp.errors.empty());
}

TEST(SmtpDialogue, RefusedEhloIsFollowedByHeloAndNoLogin) {
    // The 502 to EHLO makes the client fall back to HELO. After HELO, IsExtended is false and no
    // AUTH LOGIN goes out although a login is set.
    ScriptedSmtpPeer peer({reply(kGreeting), reply("502 5.5.1 unknown command\r\n"),
                           reply("250 mail.example\r\n"), reply("250 sender ok\r\n"),
                           reply("221 bye\r\n")});
    RecordingSmtp smtp(optionsFor(peer));
    smtp.SetLogin("alice", "s3cret");
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_FALSE(smtp.IsExtended());
    // SendMailFrom returns 0 on a 250. The command is written "MAIL FROM: <address>", with a space
    // after the colon.
    EXPECT_EQ(smtp.SendMailFrom("alice@example.com"), 0);
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "HELO tester.example",
                                         "MAIL FROM: <alice@example.com>", "QUIT"}));
}

TEST(SmtpDialogue, BothGreetingsRefusedFailsWithoutQuit) {
    ScriptedSmtpPeer peer(
        {reply(kGreeting), reply("502 no\r\n"), reply("501 still no\r\n"), reply("221 bye\r\n")});
    RecordingSmtp smtp(optionsFor(peer));
    EXPECT_FALSE(smtp.Connect("127.0.0.1"));
    // Only the HELO refusal, 501, is recorded; the 502 to EHLO leads to the fallback and is not
    // counted as an error.
    EXPECT_EQ(smtp.errors, std::vector<int>{501});
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "HELO tester.example"}));
}

TEST(SmtpDialogue, LoginAnswersThePromptsWhateverTheySay) {
    // The first 334 asks for the login name and the second for the password, however worded.
    struct Case {
        const char* name;
        std::string userPrompt, passwordPrompt;
    };
    // Prompt texts range from the base64 of other words to a bare "334" with no text at all; the
    // client answers them in order, not by content.
    const Case cases[] = {
        {"aiosmtpd's prompts", kUserPrompt, kPassPrompt},
        {"the usual prompts", "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n"},
        {"capitals", "334 " + base64("USERNAME:") + "\r\n", "334 " + base64("password:") + "\r\n"},
        {"other words", "334 " + base64("Token") + "\r\n", "334 " + base64("Secret") + "\r\n"},
        {"no text", "334 \r\n", "334\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpPeer peer({reply(kGreeting), reply(kEhloWithAuth), reply(c.userPrompt),
                               reply(c.passwordPrompt), reply("235 ok\r\n"), reply("221 bye\r\n")});
        RecordingSmtp smtp(optionsFor(peer));
        smtp.SetLogin("bob", "pw");
        ASSERT_TRUE(smtp.Connect("127.0.0.1"));
        EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "AUTH LOGIN", base64("bob"),
                                             base64("pw"), "QUIT"}));
        EXPECT_TRUE(smtp.errors.empty());
    }
}

TEST(SmtpDialogue, AThirdPromptIsCancelledWithAStar) {
    // Nothing is left to answer it with; without "*" the server would read the next command as
    // the answer.
    ScriptedSmtpPeer peer({reply(kGreeting), reply(kEhloWithAuth), reply(kUserPrompt),
                           reply(kPassPrompt), reply("334 " + base64("Again?") + "\r\n"),
                           reply("501 5.7.0 Auth aborted\r\n"), reply("221 bye\r\n")});
    RecordingSmtp smtp(optionsFor(peer));
    smtp.SetLogin("bob", "pw");
    EXPECT_FALSE(smtp.Connect("127.0.0.1"));  // the server saw the password and refused it
    // errors holds 334, the unexpected third prompt, and Failure names the password step it
    // followed. The 501 that answers "*" is not recorded as an error.
    EXPECT_EQ(smtp.errors, std::vector<int>{334});
    EXPECT_EQ(smtp.Failure().name, "AUTH LOGIN password");
    // The "*" sits between the password and QUIT, so the peer's 501 answers it and the 221 answers
    // QUIT.
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "AUTH LOGIN", base64("bob"),
                                         base64("pw"), "*", "QUIT"}));
}

TEST(SmtpDialogue, LoginIsTriedOnlyWhenTheServerOffersIt) {
    struct Case {
        const char* name;
        std::string ehlo;
        std::vector<PeerReply> loginReplies;
        Lines loginLines;
        std::string failure;  // what Failure() says about the login
    };
    // The replies and lines of a login that succeeds, used by the AUTH=LOGIN case.
    const std::vector<PeerReply> accepted{reply(kUserPrompt), reply(kPassPrompt),
                                          reply("235 ok\r\n")};
    const Lines answered{"AUTH LOGIN", base64("bob"), base64("pw")};
    const Case cases[] = {
        {"no AUTH", "250 mail.example\r\n", {}, {}, "the server offers no AUTH"},
        {"AUTH without LOGIN",
         "250-mail.example\r\n250 AUTH PLAIN CRAM-MD5\r\n",
         {},
         {},
         "the server offers no AUTH LOGIN, only AUTH PLAIN CRAM-MD5"},
        {"the older AUTH=LOGIN", "250-mail.example\r\n250 AUTH=LOGIN\r\n", accepted, answered, ""},
        {"offered, then refused",
         kEhloWithAuth,
         {reply("504 5.5.4 Unrecognized authentication type\r\n")},
         {"AUTH LOGIN"},
         "504 5.5.4 Unrecognized authentication type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each script is the greeting, the case's EHLO reply, the case's login replies, then 221
        // for QUIT. The peer's steps must match the client's commands one for one, or every later
        // reply shifts.
        std::vector<PeerReply> script{reply(kGreeting), reply(c.ehlo)};
        script.insert(script.end(), c.loginReplies.begin(), c.loginReplies.end());
        script.push_back(reply("221 bye\r\n"));
        ScriptedSmtpPeer peer(script);
        RecordingSmtp smtp(optionsFor(peer));
        smtp.SetLogin("bob", "pw");
        ASSERT_TRUE(smtp.Connect("127.0.0.1"));  // a failed login does not fail the connection
        Lines expected{"EHLO tester.example"};
        expected.insert(expected.end(), c.loginLines.begin(), c.loginLines.end());
        expected.push_back("QUIT");
        EXPECT_EQ(finish(smtp, peer), expected);
        // In these cases Failure().text is a reason when AUTH LOGIN is not offered, the server's
        // reply line when it refuses, and empty when the login succeeds. The name is "AUTH LOGIN"
        // only when the text is not empty.
        EXPECT_EQ(smtp.Failure().text, c.failure);
        EXPECT_EQ(smtp.Failure().name, c.failure.empty() ? "" : "AUTH LOGIN");
    }
}

TEST(SmtpDialogue, ServerThatStopsAnsweringEndsTheExchangeWithoutQuit) {
    // Silence after the EHLO reply, so MAIL FROM never gets an answer.
    ScriptedSmtpPeer peer({reply(kGreeting), reply("250 ok\r\n"), silence()});
    RecordingSmtp smtp(optionsFor(peer, 150ms));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    // After the 150 ms reply time-out SendMailFrom returns -1 and the client closes the socket
    // (IsOpen is false). That is why finish sees no QUIT.
    EXPECT_EQ(smtp.SendMailFrom("a@example.com"), -1);
    EXPECT_EQ(smtp.errors, std::vector<int>{-1});
    EXPECT_FALSE(smtp.IsOpen());
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "MAIL FROM: <a@example.com>"}));
}

TEST(SmtpDialogue, ReplyWithoutACodeIsAFailure) {
    // A peer that answers "OK" has accepted nothing.
    ScriptedSmtpPeer peer({reply(kGreeting), reply("250 ok\r\n"), reply("OK\r\n"), silence()});
    RecordingSmtp smtp(optionsFor(peer, 150ms));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.SendMailFrom("a@example.com"), -1);
    EXPECT_EQ(smtp.errors, std::vector<int>{-1});
    EXPECT_EQ(smtp.Failure().name, "MAIL FROM");
    // The failure text quotes the reply as received, without its CR LF.
    EXPECT_EQ(smtp.Failure().text, "a reply without a code: \"OK\"");
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "MAIL FROM: <a@example.com>"}));
}

TEST(SmtpDialogue, LongCommandGoesOutIn1024BytePieces) {
    ScriptedSmtpPeer peer({reply(kGreeting), reply("250 ok\r\n"), reply("250 ok\r\n"),
                           reply("250 ok\r\n"), reply("221 bye\r\n")});
    // RecordingConnector logs the size of every send, and the test reads and clears those sizes
    // through sends.
    auto connector = std::make_shared<RecordingConnector>();
    SmtpOptions options = optionsFor(peer);
    options.connector = connector;
    RecordingSmtp smtp(options);
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    // Drops the sizes of the EHLO sent during Connect, so only the NOOPs are counted.
    connector->sends->clear();

    // 5 bytes of "NOOP " plus 2993 plus 2 of CR LF make 3000. That is two full 1024-byte pieces
    // and 3000 - 2048 = 952.
    const std::string longCommand = "NOOP " + std::string(2993, 'x') + "\r\n";
    ASSERT_EQ(longCommand.size(), 3000u);
    EXPECT_EQ(smtp.SendCommand(longCommand.c_str()), 250);
    EXPECT_EQ(*connector->sends, (std::vector<size_t>{1024, 1024, 952}));
    // One progress call per piece, giving the bytes sent so far against the total: 1024, 2048 and
    // 3000 of 3000.
    EXPECT_EQ(smtp.progress,
              (std::vector<std::pair<size_t, size_t>>{{1024, 3000}, {2048, 3000}, {3000, 3000}}));

    // A command of 1024 bytes or less goes out whole, without progress calls.
    smtp.progress.clear();
    EXPECT_EQ(smtp.SendCommand("NOOP\r\n"), 250);
    EXPECT_TRUE(smtp.progress.empty());

    // Refusing progress abandons the rest of the command.
    connector->sends->clear();
    smtp.allowProgress = false;
    // When progress is refused after the first piece, SendCommand returns -1 and only 1024 bytes
    // have gone out.
    EXPECT_EQ(smtp.SendCommand(longCommand.c_str()), -1);
    EXPECT_EQ(*connector->sends, std::vector<size_t>{1024});
    smtp.allowProgress = true;

    Lines received = finish(smtp, peer);
    ASSERT_GE(received.size(), 2u);
    // received[1] is the first long NOOP (after EHLO), recorded without its CR LF: 3000 - 2 = 2998
    // bytes.
    EXPECT_EQ(received[1], longCommand.substr(0, 2998));
}

TEST(SmtpDialogue, LongLoginIsCarriedWhole) {
    // A 300-byte login and a password ending in a two-byte sequence. Each must reach the peer as
    // one line holding the base64 of all its bytes.
    const std::string login(300, 'u');
    const std::string password = std::string(250, 'p') + "\xc3\xa9";  // UTF-8 at the very end
    ScriptedSmtpPeer peer({reply(kGreeting), reply(kEhloWithAuth), reply(kUserPrompt),
                           reply(kPassPrompt), reply("235 ok\r\n"), reply("221 bye\r\n")});
    RecordingSmtp smtp(optionsFor(peer));
    smtp.SetLogin(login, password);
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "AUTH LOGIN", base64(login),
                                         base64(password), "QUIT"}));
}

TEST(SmtpDialogue, RefusedConnectionAndUnknownHostFail) {
    SmtpOptions options;
    // The expected "cannot connect" text below shows that nothing accepts connections on the port
    // freeLocalPort returns.
    options.port = freeLocalPort();
    RecordingSmtp smtp(options);
    EXPECT_FALSE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.Failure().name, "connect");
    EXPECT_NE(smtp.Failure().text.find("cannot connect to 127.0.0.1:"), std::string::npos)
        << smtp.Failure().text;
    // The .invalid top-level name is reserved and never resolves, so this fails at name lookup
    // with its own text.
    EXPECT_FALSE(smtp.Connect("no-such-host.invalid"));
    EXPECT_NE(smtp.Failure().text.find("cannot resolve no-such-host.invalid"), std::string::npos)
        << smtp.Failure().text;
    // Empty and null host names fail too, and SendCommand afterwards returns -1 without a
    // connection.
    EXPECT_FALSE(smtp.Connect(""));
    EXPECT_FALSE(smtp.Connect(nullptr));
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(smtp.SendCommand("NOOP\r\n"), -1);  // not connected
}

TEST(SmtpDialogue, UnansweredConnectionGivesUpAtItsLimit) {
    // A listener with a backlog of none and one connection waiting: the kernel drops the next
    // connection's SYN, as an unreachable server does, so connect() would wait for minutes.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // Port 0 in the bind lets the kernel choose one; getsockname writes it back into address for
    // the connects below.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // This connection takes the only queue place, so the client's SYN below goes unanswered.
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&address), length), 0);

    SmtpOptions options;
    options.port = ntohs(address.sin_port);
    // A 200 ms limit replaces the 10 s default; the failure text gives the address, the port and
    // that limit.
    options.connectTimeout = 200ms;
    RecordingSmtp smtp(options);
    EXPECT_FALSE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.Failure().name, "connect");
    EXPECT_EQ(smtp.Failure().text,
              "no answer from 127.0.0.1:" + std::to_string(options.port) + " within 200 ms");
    ::close(waiting);
    ::close(listener);
}

TEST(SmtpDialogue, GreetingNameIsFullyQualifiedOrAnAddressLiteral) {
    // A bare host name is refused by servers that want a fully qualified one.
    ScriptedSmtpPeer peer({reply(kGreeting), reply("250 ok\r\n"), reply("221 bye\r\n")});
    SmtpOptions options = optionsFor(peer);
    // With helloName empty, CSmtp chooses the name itself.
    options.helloName.clear();
    CSmtp smtp(options);
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    Lines received = finish(smtp, peer);
    ASSERT_FALSE(received.empty());
    const std::string name = platform::fullyQualifiedHostName();
    EXPECT_EQ(received[0], "EHLO " + (name.empty() ? std::string("[127.0.0.1]") : name));
    if (!name.empty()) {
        // A reported name must contain a dot, which a bare host name lacks.
        EXPECT_NE(name.find('.'), std::string::npos);
    }
}

TEST(SmtpDialogue, Defaults) {
    CSmtp smtp;
    EXPECT_EQ(smtp.ReplyTimeout(), 30s);
    EXPECT_EQ(smtp.ConnectTimeout(), 10s);
    EXPECT_EQ(smtp.Port(), 25);  // /etc/services, else the fallback: 25 either way
    EXPECT_FALSE(smtp.IsOpen());
    SmtpOptions tls;
    tls.security = MailSecurity::Tls;
    // TLS from the first byte moves the default port to 465; an explicitly set port still wins.
    EXPECT_EQ(CSmtp(tls).Port(), 465);
    tls.port = 2465;
    EXPECT_EQ(CSmtp(tls).Port(), 2465);
}

}  // namespace
}  // namespace mail::test
