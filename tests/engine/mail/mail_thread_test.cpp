// The sending thread of alert mail: the whole dialogue of an alert mail against a scripted peer,
// the two connection attempts, and values that must not reach the server.
#include "alert/mail_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "alert/alert_mail.h"
#include "alert/mail_delivery.h"
#include "alert_test_support.h"
#include "smtp_test_helpers.h"

namespace mail::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Options whose `finished` fulfils the promise and whose failure reports go to `reports`.
MailThreadOptions waitableOptions(SmtpOptions smtp, std::shared_ptr<std::promise<void>> done,
                                  std::shared_ptr<Lines> reports = std::make_shared<Lines>()) {
    // A promise can be set only once, so each mail must call `finished` exactly once. The shared
    // pointers keep the promise and the report list alive in the lambdas after this function
    // returns.
    MailThreadOptions options;
    options.smtp = std::move(smtp);
    options.finished = [done] { done->set_value(); };
    options.reportFailure = [reports](const std::string& line) { reports->push_back(line); };
    return options;
}

// Runs `job` on the calling thread; the failure reports it made.
Lines deliverHere(MailJob job) {
    auto reports = std::make_shared<Lines>();
    // The report list sits behind a shared pointer so the lambda stored in the job keeps it alive.
    job.options.reportFailure = [reports](const std::string& line) { reports->push_back(line); };
    // The job is handed over on the heap, as a thread start would receive it, but runs on this
    // thread. When the call returns, every report has already been made. The expected result is 0
    // even when delivery fails.
    EXPECT_EQ(MailThreadProc(new MailJob(std::move(job))), 0);
    return *reports;
}

// Every job built here has the body "body\r\n" and an empty attachment path.
MailJob job(std::string server, std::string login, std::string password, std::string sender,
            std::string recipient, std::string subject, MailThreadOptions options = {}) {
    return MailJob{std::move(server),    std::move(login),   std::move(password), std::move(sender),
                   std::move(recipient), std::move(subject), "body\r\n",          "",
                   std::move(options)};
}

// The names of the header lines, in order (continuation lines skipped).
Lines headerNames(const std::string& message) {
    Lines names;
    // The header block is everything before the first empty line.
    std::string block = message.substr(0, message.find("\r\n\r\n"));
    size_t at = 0;
    // `<=` lets the last line, which has no CR LF after it, be read too; reaching npos ends the
    // loop.
    while (at <= block.size()) {
        size_t end = block.find("\r\n", at);
        std::string line =
            block.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A line that starts with a tab continues the previous header, such as the charset line of
        // Content-Type, so no name is taken from it.
        if (!line.empty() && line[0] != '\t')
            names.push_back(line.substr(0, line.find(':')));
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    return names;
}

TEST(MailThread, AlertMailGoesThroughTheWholeDialogue) {
    // The peer answers in order: greeting, EHLO, the two AUTH LOGIN prompts, login success, MAIL
    // FROM, RCPT TO, DATA, the message and QUIT.
    ScriptedSmtpPeer peer(
        {reply("220 mail.example ready\r\n"), reply("250-mail.example\r\n250 AUTH LOGIN\r\n"),
         reply("334 VXNlcm5hbWU6\r\n"), reply("334 UGFzc3dvcmQ6\r\n"), reply("235 ok\r\n"),
         reply("250 sender ok\r\n"), reply("250 recipient ok\r\n"), reply("354 go ahead\r\n"),
         reply("250 queued\r\n"), reply("221 bye\r\n")});
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    auto reports = std::make_shared<Lines>();
    // No clock or sender is given, so the queued mail travels through a real sending thread to the
    // peer.
    AlertMailer mailer(AlertMailer::Options{nullptr, 1200s, nullptr,
                                            waitableOptions(optionsFor(peer), done, reports)});
    TempDir folder;
    // The scripted peer speaks no TLS: the login goes in the clear, as only NONE allows.
    writeWholeFile(folder.path() / "Corvantis.ini",
                   mailProfile("127.0.0.1", "alice@example.com", "pw", "ops@example.com") +
                       "MailSecurity=NONE\r\n");
    ASSERT_TRUE(mailer.LoadSettings(folder.path() / "Corvantis.ini"));
    const std::string line =
        "10:15:02, Operation denied: Process EDIT.EXE tried to access file "
        "/srv/projects/quarterly/reports/2026/summary-final.txt.\r\n";
    mailer.QueueLine(line);
    // First wait for `finished`, then for the connection to close, so that received() already
    // holds the QUIT.
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(peer.waitForClosedConnections(1, 5s));

    Lines received = peer.received();
    // Nine entries, because the whole DATA content counts as one entry, at index 7.
    ASSERT_EQ(received.size(), 9u);
    EXPECT_EQ(Lines(received.begin(), received.begin() + 7),
              (Lines{"EHLO tester.example", "AUTH LOGIN", base64("alice@example.com"), base64("pw"),
                     "MAIL FROM: <alice@example.com>", "RCPT TO: <ops@example.com>", "DATA"}));
    EXPECT_EQ(received[8], "QUIT");
    const std::string& message = received[7];
    EXPECT_EQ(headerNames(message),
              (Lines{"From", "To", "Subject", "Date", "Importance", "X-Mailer", "X-MSMail-Priority",
                     "X-Priority", "Message-ID", "MIME-Version", "Content-Type",
                     "Content-Transfer-Encoding"}));
    // The warning line is longer than 78 characters, so the body goes out quoted-printable.
    // Because the text is plain ASCII, the charset is iso-8859-1.
    for (const char* expected :
         {"From: \"alice@example.com\" <alice@example.com>\r\n",
          "\r\nTo: \"ops@example.com\" <ops@example.com>\r\n",
          "\r\nSubject: Corvantis warning message\r\n", "\r\nImportance: Normal\r\n",
          "\r\nX-Priority: 3 (Normal)\r\n",
          "\r\nContent-Type: text/plain;\r\n\tcharset=\"iso-8859-1\"\r\n",
          "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
          "Corvantis warning messages below,Please check carefully.\r\n\r\n10:15:02"}) {
        EXPECT_NE(message.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(*reports, Lines{});  // delivered: nothing to report
}

TEST(MailThread, FailedDeliveryIsReportedInOneLineWithoutThePassword) {
    // The server echoes the password, as typed and as sent; the login is not tried again.
    const std::string password = "s3cret pass";
    ScriptedSmtpPeer peer(
        {reply("220 mail.example ready\r\n"), reply("250-mail.example\r\n250 AUTH LOGIN\r\n"),
         reply("334 VXNlciBOYW1lAA==\r\n"), reply("334 UGFzc3dvcmQA\r\n"),
         reply("535 5.7.8 Credentials invalid: " + password + " / " + base64(password) + "\r\n"),
         reply("221 bye\r\n")});
    MailJob refused = job("127.0.0.1", "alice@example.com", password, "alice@example.com",
                          "ops@example.com", "s");
    refused.options.smtp = optionsFor(peer);
    Lines reports = deliverHere(refused);
    // The password appears in the reply both as typed and base64-encoded; both are replaced by
    // "(password)". The step is named down to the password line, and the server includes the
    // peer's port.
    EXPECT_EQ(reports,
              Lines{"Alert mail not delivered: server 127.0.0.1:" + std::to_string(peer.port()) +
                    ", step AUTH LOGIN password: 535 5.7.8 Credentials invalid: (password) / "
                    "(password)"});
    EXPECT_EQ(peer.connections(), 1) << "a refused login is not followed by a second attempt";
}

// The connector refuses every attempt. The report names the step "connect" and the default port
// 25.
TEST(MailThread, WhatFailedBeforeAnyDialogueIsReportedToo) {
    auto network = std::make_shared<UnreachableConnector>();
    MailJob unreachable = job("mail.example", "alice", "pw", "a@example.com", "o@example.com", "s");
    unreachable.options.smtp.connector = network;
    EXPECT_EQ(deliverHere(unreachable),
              Lines{"Alert mail not delivered: server mail.example:25, step connect: cannot "
                    "connect to mail.example:25"});

    // The copy shares the same connector through its shared pointer, so `attempts` counts across
    // both jobs.
    MailJob misconfigured = unreachable;
    misconfigured.options.settingsFault = "MailPort \"x\" is not a port number (1 to 65535)";
    // A settings fault stops the job before any connection. Its report shows the server without a
    // port, under the step "settings".
    EXPECT_EQ(deliverHere(misconfigured),
              Lines{"Alert mail not delivered: server mail.example, step settings: MailPort \"x\" "
                    "is not a port number (1 to 65535)"});
    EXPECT_EQ(network->attempts.load(), 2);  // the two of the first job only
}

TEST(MailThread, FailureLineIsOneLineAndNeverShowsThePassword) {
    struct Case {
        const char* name;
        std::string reply;
        std::string password;
        std::string shown;
    };
    // A multi-line reply is joined with " / ". Tab, zero and escape bytes become '?', and the
    // reply is given with an explicit length so its zero byte stays in.
    const Case cases[] = {
        {"multi-line reply", "550-first\r\n550 second", "pw", "550-first / 550 second"},
        {"control bytes", std::string("550 a\tb\0c\x1b[2J", 13), "pw", "550 a?b?c?[2J"},
        {"password echoed", "535 no: s3cret pass", "s3cret pass", "535 no: (password)"},
        {"password echoed in base64", "501 cannot decode czNjcmV0IHBhc3M=", "s3cret pass",
         "501 cannot decode (password)"},
        // A password this short would blot out ordinary words; it is not looked for.
        {"short password", "550 no pw here", "pw", "550 no pw here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeliveryOutcome outcome;
        outcome.server = "mail.example:587";
        // Only the reply text is shown; the code 550 does not appear in the report.
        outcome.failure = SmtpStep{"RCPT TO", 550, c.reply};
        EXPECT_EQ(DescribeFailedDelivery(outcome, c.password),
                  "Alert mail not delivered: server mail.example:587, step RCPT TO: " + c.shown);
    }
}

TEST(MailThread, DefaultReportGoesToTheEventLog) {
    TempDir folder;
    // ReportMailFailure writes to the file named in the event-log variable, so the test can read
    // the entry back.
    const std::string log = folder.file("events.log");
    ::setenv("CORVANTIS_EVENT_LOG", log.c_str(), 1);
    ReportMailFailure("Alert mail not delivered: server mail.example:25, step connect: refused");
    ::unsetenv("CORVANTIS_EVENT_LOG");
    // One line holds the level, the service name and the message, separated by tabs and ended by
    // LF.
    EXPECT_EQ(readWholeFile(log),
              "WARNING\tCorvantisSvc\tAlert mail not delivered: server mail.example:25, step "
              "connect: refused\n");
}

TEST(MailThread, NoLoginNameMeansNoAuthentication) {
    // Six replies with no AUTH step: greeting, EHLO, MAIL FROM, RCPT TO, DATA and the message,
    // then QUIT.
    ScriptedSmtpPeer peer({reply("220 ready\r\n"), reply("250 ok\r\n"), reply("250 ok\r\n"),
                           reply("250 ok\r\n"), reply("354 go\r\n"), reply("250 ok\r\n"),
                           reply("221 bye\r\n")});
    // A login name that does not sort after a single blank is no login name.
    MailJob noLogin = job("127.0.0.1", " ", "pw", "alice@example.com", "ops@example.com", "s");
    noLogin.options.smtp = optionsFor(peer);
    EXPECT_EQ(deliverHere(noLogin), Lines{});
    ASSERT_TRUE(peer.waitForClosedConnections(1, 5s));
    Lines received = peer.received();
    ASSERT_EQ(received.size(), 6u);
    // MAIL FROM follows EHLO directly, so no login was attempted.
    EXPECT_EQ(received[1], "MAIL FROM: <alice@example.com>");
}

TEST(MailThread, UnreachableServerGetsExactlyTwoAttempts) {
    auto network = std::make_shared<UnreachableConnector>();
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    SmtpOptions smtp;
    smtp.connector = network;
    auto reports = std::make_shared<Lines>();
    // StartMailThread returns true once the thread is started. The result arrives through
    // `finished` and the reports.
    ASSERT_TRUE(StartMailThread("mail.example", "alice", "pw", "alice@example.com",
                                "ops@example.com", "s", "body\r\n", "",
                                waitableOptions(smtp, done, reports)));
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(network->attempts.load(), 2);
    // Both attempts fail, yet only one line is reported for the whole mail.
    EXPECT_EQ(reports->size(), 1u);  // one line for the mail, not one per attempt
}

// A CR or LF in server, login, password, sender, recipient or subject could add a command or
// header line of its own. Each job must be rejected before any connection is tried.
TEST(MailThread, LineBreaksInAnyValueMeanNoConnectionAtAll) {
    const std::string bad = "x\r\nRCPT TO: <victim@example.com>";
    const std::vector<MailJob> jobs = {
        job(bad, "alice", "pw", "a@example.com", "o@example.com", "s"),
        job("mail.example", "alice\n", "pw", "a@example.com", "o@example.com", "s"),
        job("mail.example", "alice", "pw\r", "a@example.com", "o@example.com", "s"),
        job("mail.example", "alice", "pw", bad, "o@example.com", "s"),
        job("mail.example", "alice", "pw", "a@example.com", bad, "s"),
        job("mail.example", "alice", "pw", "a@example.com", "o@example.com", "s\r\nBcc: v@x"),
    };
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        auto network = std::make_shared<UnreachableConnector>();
        MailJob copy = jobs[i];
        copy.options.smtp.connector = network;
        Lines reports = deliverHere(copy);
        EXPECT_EQ(network->attempts.load(), 0);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("step settings: a mail setting holds a line break"),
                  std::string::npos);
        // The report itself stays on a single line.
        EXPECT_EQ(reports[0].find('\n'), std::string::npos);
    }
}

// "utf-8" is chosen only for well-formed UTF-8 holding some non-ASCII character. Plain ASCII,
// Latin-1 bytes, overlong forms, surrogates and cut-short sequences all get "iso-8859-1".
TEST(MailThread, CharsetFollowsTheText) {
    struct Case {
        const char* text;
        const char* charset;
    };
    const Case cases[] = {
        {"plain ASCII\r\n", "iso-8859-1"},
        {"/data/R\xc3\xa9sum\xc3\xa9.txt", "utf-8"},
        {"\xe2\x82\xac and \xf0\x9f\x93\x81", "utf-8"},
        {"caf\xe9", "iso-8859-1"},       // a Latin-1 byte is no UTF-8
        {"\xc0\xaf", "iso-8859-1"},      // overlong form
        {"\xed\xa0\x80", "iso-8859-1"},  // surrogate
        {"\xe2\x82", "iso-8859-1"},      // cut short
    };
    for (const Case& c : cases)
        EXPECT_STREQ(AlertCharset(c.text), c.charset) << c.text;
}

}  // namespace
}  // namespace mail::test
