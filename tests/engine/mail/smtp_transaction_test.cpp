// CSmtp's transaction against a scripted peer: MAIL FROM and its 530 loop, recipients, DATA,
// and values that could smuggle commands or headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fake_mail_environment.h"
#include "mime/mail_message.h"
#include "smtp_test_helpers.h"

namespace mail::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Canned replies shared by the tests, each ending in CR LF; the tests list them in the order the
// client's commands should draw them, with the greeting first.
constexpr char kGreeting[] = "220 mail.example ready\r\n";
constexpr char kOk[] = "250 ok\r\n";
// Two-line EHLO reply in which "250-" marks a continued line and "250 " the last one; it
// advertises AUTH LOGIN, which the login tests need before the client will log in.
constexpr char kEhloWithAuth[] = "250-mail.example\r\n250 AUTH LOGIN\r\n";
constexpr char kBye[] = "221 bye\r\n";

// Closes the client and waits up to 5 s for the peer to see one closed connection, so the returned
// list is complete. The list holds the lines the peer received, in the form the expected lists
// below compare against.
Lines finish(CSmtp& smtp, ScriptedSmtpPeer& peer) {
    smtp.Close();
    EXPECT_TRUE(peer.waitForClosedConnections(1, 5s));
    return peer.received();
}

// The three replies that a successful AUTH LOGIN draws: a 334 after AUTH LOGIN, a 334 after the
// user-name line, and 235 after the password line, matching the loginLines order in the first
// test.
std::vector<PeerReply> login() {
    return {reply("334 VXNlcm5hbWU6\r\n"), reply("334 UGFzc3dvcmQ6\r\n"), reply("235 ok\r\n")};
}

// Concatenates reply scripts in order, so a conversation can be built from reusable pieces such as
// login().
std::vector<PeerReply> join(std::vector<std::vector<PeerReply>> pieces) {
    std::vector<PeerReply> all;
    for (auto& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// Builds one sender, one recipient, a subject and a single text/plain part whose body starts with
// a dot, so the DATA stream has to dot-stuff it. Auto leaves the choice of transfer encoding to
// the client.
CMailMessage sampleMessage(const mailtest::FakeMailEnvironment& environment) {
    CMailMessage message(environment);
    message.sender = CMailAddress("alice@example.com", "Alice");
    message.recipient = CMailAddress("ops@example.com", "Ops");
    message.subject = "Disk report";
    message.AddPart(CMailPart(".starts with a dot\r\nsecond line\r\n", "text/plain", "us-ascii",
                              MailEncoding::Auto));
    return message;
}

// A 535 for the password ends the login attempt; the client must not send the same credentials
// again later in the session.
TEST(SmtpTransaction, OneRefusedLoginIsTheLastOfTheAttempt) {
    // Trying the same password again only counts towards the server's lock-out of the account.
    const Lines loginLines{"AUTH LOGIN", base64("alice"), base64("bad")};
    const std::vector<PeerReply> refusedLogin{reply("334 VXNlcm5hbWU6\r\n"),
                                              reply("334 UGFzc3dvcmQ6\r\n"), reply("535 no\r\n")};
    {
        // With the login set before Connect, the refusal makes Connect fail, and Failure() records
        // both the step and the server's line; only QUIT follows the three login lines.
        SCOPED_TRACE("refused while greeting: the attempt ends there");
        ScriptedSmtpPeer peer(
            join({{reply(kGreeting), reply(kEhloWithAuth)}, refusedLogin, {reply(kBye)}}));
        RecordingSmtp smtp(optionsFor(peer));
        smtp.SetLogin("alice", "bad");
        EXPECT_FALSE(smtp.Connect("127.0.0.1"));
        EXPECT_EQ(smtp.Failure().name, "AUTH LOGIN password");
        EXPECT_EQ(smtp.Failure().text, "535 no");
        Lines expected{"EHLO tester.example"};
        expected.insert(expected.end(), loginLines.begin(), loginLines.end());
        expected.push_back("QUIT");
        EXPECT_EQ(finish(smtp, peer), expected);
    }
    {
        // Connect runs without a login, so an explicit Authenticate draws the 535. The later 530
        // for MAIL FROM does not lead to a new login attempt, and a second Authenticate returns
        // the stored 535 without sending anything, as the received list shows.
        SCOPED_TRACE("refused, then 530 for MAIL FROM: no second login");
        ScriptedSmtpPeer peer(join({{reply(kGreeting), reply(kEhloWithAuth)},
                                    refusedLogin,
                                    {reply("530 authenticate first\r\n"), reply(kBye)}}));
        RecordingSmtp smtp(optionsFor(peer));
        ASSERT_TRUE(smtp.Connect("127.0.0.1"));
        smtp.SetLogin("alice", "bad");
        EXPECT_EQ(smtp.Authenticate(), 535);
        EXPECT_EQ(smtp.SendMailFrom("alice@example.com"), 530);
        EXPECT_EQ(smtp.Authenticate(), 535) << "refused without a word sent";
        // Exactly two entries: the repeated Authenticate added none.
        EXPECT_EQ(smtp.errors, (std::vector<int>{535, 530}));
        Lines expected{"EHLO tester.example"};
        expected.insert(expected.end(), loginLines.begin(), loginLines.end());
        expected.push_back("MAIL FROM: <alice@example.com>");
        expected.push_back("QUIT");
        EXPECT_EQ(finish(smtp, peer), expected);
    }
}

// A 530 to MAIL FROM makes the client log in and retry, but only a bounded number of times.
TEST(SmtpTransaction, MailFromLoopOn530IsBounded) {
    const char* const kRefusal = "530 authentication required\r\n";
    {
        SCOPED_TRACE("no login to offer: reported at once");
        // No login is set and the EHLO reply offers nothing, so the 530 is returned at once after
        // a single MAIL FROM.
        ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply(kRefusal), reply(kBye)});
        RecordingSmtp smtp(optionsFor(peer));
        ASSERT_TRUE(smtp.Connect("127.0.0.1"));
        EXPECT_EQ(smtp.SendMailFrom("a@example.com"), 530);
        EXPECT_EQ(finish(smtp, peer),
                  (Lines{"EHLO tester.example", "MAIL FROM: <a@example.com>", "QUIT"}));
    }
    {
        SCOPED_TRACE("logins accepted, server still refuses");
        // The script holds four login-and-530 rounds, more than the client should use. The count
        // of exactly 3 MAIL FROM lines pins the bound, and QUIT as the last line shows the client
        // stopped retrying and closed the session.
        ScriptedSmtpPeer peer(join({{reply(kGreeting), reply(kEhloWithAuth)},
                                    login(),
                                    {reply(kRefusal)},
                                    login(),
                                    {reply(kRefusal)},
                                    login(),
                                    {reply(kRefusal)},
                                    login(),
                                    {reply(kRefusal)},
                                    {reply(kBye)}}));
        RecordingSmtp smtp(optionsFor(peer));
        smtp.SetLogin("alice", "pw");
        ASSERT_TRUE(smtp.Connect("127.0.0.1"));
        EXPECT_EQ(smtp.SendMailFrom("a@example.com"), 530);
        Lines received = finish(smtp, peer);
        EXPECT_EQ(std::count(received.begin(), received.end(), "MAIL FROM: <a@example.com>"), 3);
        EXPECT_EQ(received.back(), "QUIT");
    }
}

// A 550 for the first recipient is not fatal. The second recipient is accepted with 251, so DATA
// follows and SendMail returns 0, with the 550 kept among notices rather than errors.
TEST(SmtpTransaction, RefusedFirstRecipientStillLeadsToData) {
    mailtest::FakeMailEnvironment environment;
    CMailMessage message = sampleMessage(environment);
    message.AddRecipient(CMailAddress("second@example.com", nullptr));
    // The Message-ID is fixed so that the rendered bytes match what is sent; otherwise a fresh id
    // is generated per mail. A copy is serialised, so nothing SerializeMessage does to its
    // argument reaches the message given to SendMail.
    message.messageId = "fixed@tester.example";
    CMailMessage copy = message;
    std::string rendered;
    ASSERT_TRUE(SerializeMessage(copy, rendered));

    // Reply order: greeting, EHLO, MAIL FROM, RCPT for ops (550), RCPT for second (251), DATA
    // (354), end of data (250), QUIT.
    ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply(kOk), reply("550 no such user\r\n"),
                           reply("251 will forward\r\n"), reply("354 go ahead\r\n"),
                           reply("250 queued\r\n"), reply(kBye)});
    RecordingSmtp smtp(optionsFor(peer));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.SendMail(message), 0);
    EXPECT_EQ(smtp.notices, std::vector<int>{550});
    // The whole message arrives as one received entry, so this compares the DATA content byte for
    // byte.
    EXPECT_EQ(finish(smtp, peer),
              (Lines{"EHLO tester.example", "MAIL FROM: <alice@example.com>",
                     "RCPT TO: <ops@example.com>", "RCPT TO: <second@example.com>", "DATA",
                     rendered, "QUIT"}));
    // The body went out dot-stuffed, as rendered.
    EXPECT_NE(rendered.find("\r\n\r\n..starts with a dot"), std::string::npos);
}

// True if any byte has its top bit set (0x80 or above). The cast to unsigned char keeps such bytes
// from comparing as negative where char is signed.
bool holdsEightBitByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Across the cases, 8-bit text goes as 8bit with BODY=8BITMIME only when EHLO offers that
// extension. Otherwise it goes quoted-printable, even when EightBit was requested, and 7-bit text
// always stays 7bit.
TEST(SmtpTransaction, EightBitBodyIsDeclaredWhereTheServerOffers8BitMimeAndEncodedElsewhere) {
    // A server that does not offer 8BITMIME may strip the eighth bit or refuse the mail: it
    // gets the same text quoted-printable.
    struct Case {
        const char* name;
        const char* ehlo;
        const char* body;
        MailEncoding encoding;
        const char* mailFrom;
        const char* transferEncoding;
        const char* bodySent;
    };
    // kOffers announces 8BITMIME on its last EHLO line; kNoOffer is a one-line EHLO reply with no
    // extensions.
    const char* const kOffers = "250-mail.example\r\n250 8BITMIME\r\n";
    const char* const kNoOffer = "250 mail.example\r\n";
    // A single byte, 0xE9, is the only 8-bit byte here; its quoted-printable form "=E9" is the
    // expected body when the extension is missing.
    const char* const kCafe = "Caf\xE9 au lait\r\n";
    const Case cases[] = {
        {"8bit body, offered", kOffers, kCafe, MailEncoding::Auto,
         "MAIL FROM: <alice@example.com> BODY=8BITMIME", "8bit", kCafe},
        {"8bit body, not offered", kNoOffer, kCafe, MailEncoding::Auto,
         "MAIL FROM: <alice@example.com>", "quoted-printable", "Caf=E9 au lait\r\n"},
        {"8bit asked for, not offered", kNoOffer, kCafe, MailEncoding::EightBit,
         "MAIL FROM: <alice@example.com>", "quoted-printable", "Caf=E9 au lait\r\n"},
        {"7bit body, offered", kOffers, "plain text\r\n", MailEncoding::Auto,
         "MAIL FROM: <alice@example.com>", "7bit", "plain text\r\n"},
        {"7bit body, not offered", kNoOffer, "plain text\r\n", MailEncoding::Auto,
         "MAIL FROM: <alice@example.com>", "7bit", "plain text\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mailtest::FakeMailEnvironment environment;
        CMailMessage message = sampleMessage(environment);
        message.parts[0].text = c.body;
        message.parts[0].encoding = c.encoding;
        // One reply for each of the six received lines after the greeting: EHLO, MAIL FROM, RCPT
        // TO, DATA, end of data and QUIT.
        ScriptedSmtpPeer peer({reply(kGreeting), reply(c.ehlo), reply(kOk), reply(kOk),
                               reply("354 go ahead\r\n"), reply("250 queued\r\n"), reply(kBye)});
        RecordingSmtp smtp(optionsFor(peer));
        ASSERT_TRUE(smtp.Connect("127.0.0.1"));
        EXPECT_EQ(smtp.SendMail(message), 0);
        Lines received = finish(smtp, peer);
        // Lines are EHLO, MAIL FROM, RCPT TO, DATA, the message and QUIT, so index 4 is the
        // message itself.
        ASSERT_EQ(received.size(), 6u);
        EXPECT_EQ(received[1], c.mailFrom);
        const std::string& data = received[4];
        // The header must come directly before the blank line that opens the body, so one search
        // ties the declared encoding to the body bytes actually sent.
        EXPECT_NE(data.find(std::string("\r\nContent-Transfer-Encoding: ") + c.transferEncoding +
                            "\r\n\r\n" + c.bodySent),
                  std::string::npos)
            << data;
        // Checked over the whole message, headers included: only an 8bit part may put high bytes
        // on the wire.
        EXPECT_EQ(holdsEightBitByte(data), std::string(c.transferEncoding) == "8bit");
    }
}

// Two mails with an empty id and one with an id set by the caller.
TEST(SmtpTransaction, EveryMailGetsAMessageIdOfItsOwn) {
    // A generated id is 32 lowercase hex digits at the client's EHLO host name; the capture group
    // keeps the hex part for comparison.
    const std::regex generated("\r\nMessage-ID: <([0-9a-f]{32})@tester\\.example>\r\n");
    std::vector<std::string> ids;
    for (const char* given : {"", "", "report-7@host.example"}) {
        mailtest::FakeMailEnvironment environment;
        CMailMessage message = sampleMessage(environment);
        message.messageId = given;
        ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply(kOk), reply(kOk),
                               reply("354 go ahead\r\n"), reply("250 queued\r\n"), reply(kBye)});
        RecordingSmtp smtp(optionsFor(peer));
        ASSERT_TRUE(smtp.Connect("127.0.0.1"));
        EXPECT_EQ(smtp.SendMail(message), 0);
        Lines received = finish(smtp, peer);
        ASSERT_EQ(received.size(), 6u);
        std::smatch match;
        // An empty string's first character is the terminator, so the two empty ids take the
        // generated branch.
        if (*given) {
            EXPECT_NE(received[4].find("\r\nMessage-ID: <report-7@host.example>\r\n"),
                      std::string::npos)
                << "an id the caller set is kept";
        } else {
            ASSERT_TRUE(std::regex_search(received[4], match, generated)) << received[4];
            ids.push_back(match[1]);
        }
    }
    // Both generated ids must have matched, and they must differ, so no id is reused from one mail
    // to the next.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
}

// The peer answers MAIL FROM with a line that has no numeric code. SendMail returns -1, and
// nothing more is sent, not even QUIT, as the expected list shows.
TEST(SmtpTransaction, SenderAnsweredWithoutACodeIsNoSuccess) {
    mailtest::FakeMailEnvironment environment;
    CMailMessage message = sampleMessage(environment);
    ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply("OK\r\n"), reply("OK\r\n")});
    RecordingSmtp smtp(optionsFor(peer, 150ms));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.SendMail(message), -1);
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "MAIL FROM: <alice@example.com>"}));
}

// A blind recipient gets its own RCPT TO like any other. When every recipient is refused, SendMail
// returns the last code (553), errors holds only that code, and QUIT follows without DATA.
TEST(SmtpTransaction, NoAcceptedRecipientEndsBeforeData) {
    mailtest::FakeMailEnvironment environment;
    CMailMessage message = sampleMessage(environment);
    message.AddBlindRecipient(CMailAddress("hidden@example.com", nullptr));
    ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply(kOk), reply("550 no\r\n"),
                           reply("553 not here either\r\n"), reply(kBye)});
    RecordingSmtp smtp(optionsFor(peer));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.SendMail(message), 553);
    EXPECT_EQ(smtp.errors, std::vector<int>{553});
    EXPECT_EQ(finish(smtp, peer),
              (Lines{"EHLO tester.example", "MAIL FROM: <alice@example.com>",
                     "RCPT TO: <ops@example.com>", "RCPT TO: <hidden@example.com>", "QUIT"}));
}

// A refusal after the body (552) is returned by SendMail and recorded once in errors, and the
// session still ends with QUIT.
TEST(SmtpTransaction, RefusedDataIsReported) {
    mailtest::FakeMailEnvironment environment;
    CMailMessage message = sampleMessage(environment);
    ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply(kOk), reply(kOk),
                           reply("354 go ahead\r\n"), reply("552 too big\r\n"), reply(kBye)});
    RecordingSmtp smtp(optionsFor(peer));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.SendMail(message), 552);
    EXPECT_EQ(smtp.errors, std::vector<int>{552});
    EXPECT_EQ(finish(smtp, peer).back(), "QUIT");
}

// Each case spoils one field of the sample message. SendMail must return -1 with no command sent
// between EHLO and QUIT.
TEST(SmtpTransaction, MessagesThatCannotBeSentAreRefusedBeforeAnyCommand) {
    mailtest::FakeMailEnvironment environment;
    // Written raw into MAIL FROM or RCPT TO, this address would end the command and start a second
    // RCPT TO.
    const std::string injected = "x@example.com>\r\nRCPT TO: <victim@example.com";
    struct Case {
        const char* name;
        std::function<void(CMailMessage&)> change;
    };
    // Covered cases: an empty sender, only blind recipients once the visible one is cleared, and
    // CR, LF or CR LF in any address, display name or the subject.
    const Case cases[] = {
        {"no sender", [](CMailMessage& m) { m.sender.address.clear(); }},
        {"blind recipients only",
         [](CMailMessage& m) {
             m.recipient = CMailAddress();
             m.AddBlindRecipient(CMailAddress("hidden@example.com", nullptr));
         }},
        {"CR LF in sender address", [&](CMailMessage& m) { m.sender.address = injected; }},
        {"CR LF in recipient address", [&](CMailMessage& m) { m.recipient.address = injected; }},
        {"LF in further recipient",
         [](CMailMessage& m) { m.AddRecipient(CMailAddress("a@example.com\nDATA", nullptr)); }},
        {"CR in blind recipient",
         [](CMailMessage& m) {
             m.AddBlindRecipient(CMailAddress("b@example.com\rQUIT", nullptr));
         }},
        {"CR LF in sender display name",
         [](CMailMessage& m) { m.sender.displayName = "Alice\r\nBcc: victim@example.com"; }},
        {"LF in recipient display name",
         [](CMailMessage& m) { m.recipient.displayName = "Ops\nX-Evil: 1"; }},
        {"CR LF in subject",
         [](CMailMessage& m) { m.subject = "Report\r\nBcc: victim@example.com"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMailMessage message = sampleMessage(environment);
        c.change(message);
        // Only greeting, EHLO and QUIT replies are scripted, so any further command would show in
        // the received list.
        ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply(kBye)});
        RecordingSmtp smtp(optionsFor(peer));
        ASSERT_TRUE(smtp.Connect("127.0.0.1"));
        EXPECT_EQ(smtp.SendMail(message), -1);
        EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "QUIT"}));
    }
}

// Values that contain CR or LF are refused with -1 before anything is sent, in MAIL FROM, RCPT TO
// and both login fields. One peer serves both connections.
TEST(SmtpTransaction, LineBreaksInCommandValuesAndLoginAreRefused) {
    ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply(kBye)});
    {
        RecordingSmtp smtp(optionsFor(peer));
        // A bad user name set before Connect makes Connect fail at the AUTH LOGIN step; this first
        // connection contributes only EHLO and QUIT to the final list.
        smtp.SetLogin("alice\r\nMAIL FROM: <x@example.com>", "pw");
        EXPECT_FALSE(smtp.Connect("127.0.0.1"));  // the login is refused without a word sent
        EXPECT_EQ(smtp.Failure().name, "AUTH LOGIN");
        // Waiting here keeps the second connection's lines after the first connection's lines in
        // received().
        ASSERT_TRUE(peer.waitForClosedConnections(1, 5s));
    }
    RecordingSmtp smtp(optionsFor(peer));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    // Sent raw, this value would close the path and add RSET and a second MAIL FROM.
    EXPECT_EQ(smtp.SendMailFrom("a@example.com>\r\nRSET\r\nMAIL FROM: <b@example.com"), -1);
    EXPECT_EQ(smtp.SendRcptTo("c@example.com\n"), -1);
    smtp.SetLogin("alice", "pw\r\nQUIT");
    EXPECT_EQ(smtp.Authenticate(), -1);
    smtp.Close();
    // Two closed connections: the refused Connect above, and Close here.
    EXPECT_TRUE(peer.waitForClosedConnections(2, 5s));
    EXPECT_EQ(peer.received(),
              (Lines{"EHLO tester.example", "QUIT", "EHLO tester.example", "QUIT"}));
}

// 600 local-part characters plus the domain; both commands must carry the address whole, without
// cutting or splitting it.
TEST(SmtpTransaction, LongAddressIsCarriedWhole) {
    const std::string address = std::string(600, 'a') + "@example.com";
    ScriptedSmtpPeer peer({reply(kGreeting), reply(kOk), reply(kOk), reply(kOk), reply(kBye)});
    RecordingSmtp smtp(optionsFor(peer));
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_EQ(smtp.SendMailFrom(address.c_str()), 0);
    EXPECT_EQ(smtp.SendRcptTo(address.c_str()), 0);
    EXPECT_EQ(finish(smtp, peer), (Lines{"EHLO tester.example", "MAIL FROM: <" + address + ">",
                                         "RCPT TO: <" + address + ">", "QUIT"}));
}

}  // namespace
}  // namespace mail::test
