// Alert mail: batching of warning lines with an injected clock, and the mail settings.
#include "alert/alert_mail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "alert_test_support.h"

namespace mail::test {
namespace {

using namespace std::chrono_literals;

// Builds one warning line in the shape the mailer receives, ending in CR LF; at well over ten
// bytes it is always long enough to be mailed.
std::string warningLine(const std::string& file) {
    return "10:15:02, Operation denied: Process EDIT.EXE tried to access file " + file + ".\r\n";
}

// A mailer on a clock the test moves, whose mails are collected instead of sent.
struct BatchingHarness {
    // The clock lambda reads `now`, so each QueueLine sees the time queueAt set just before it.
    // 1200s is the batching window the tests count against. The sender lambda keeps each job and
    // returns true, so no mail ever leaves the process. The last option is left at its default.
    BatchingHarness()
        : mailer(AlertMailer::Options{[this] { return now; },
                                      1200s,
                                      [this](MailJob job) {
                                          jobs.push_back(std::move(job));
                                          return true;
                                      },
                                      {}}) {}
    // Moves the clock to `seconds` after `start` before queueing; a negative value sets it back.
    // Each line therefore carries exactly the time the test chooses.
    void queueAt(int64_t seconds, const std::string& line) {
        now = start + seconds;
        mailer.QueueLine(line);
    }

    // Declaration order matters: `start` comes before `now`, whose initializer reads it. `mailer`
    // comes last, so the members its lambdas reach through `this` are built before it.
    const int64_t start = 1'700'000'000;
    int64_t now = start;
    std::vector<MailJob> jobs;
    AlertMailer mailer;
};

// Timeline: at 0 the first line is mailed alone with the first opening. At 300 s, 300 is below
// 1200, so b is only collected. At 1260 s, 1260 is at least 1200, so b and c leave together and
// the window restarts at 1260. At 2459 s d waits. At 2460 s d and a leave.
TEST(AlertMail, FirstLineGoesAtOnceAndLaterOnesInBatches) {
    BatchingHarness h;
    TempDir folder;
    writeWholeFile(folder.path() / "Corvantis.ini",
                   mailProfile("mail.example", "alice@example.com", "pw", "ops@example.com"));
    // The settings are loaded before the first line, so the job already carries server, login,
    // password and addresses.
    ASSERT_TRUE(h.mailer.LoadSettings(folder.path() / "Corvantis.ini"));
    const std::string a = warningLine("/data/a.txt"), b = warningLine("/data/b.txt"),
                      c = warningLine("/data/c.txt"), d = warningLine("/data/d.txt");

    h.queueAt(0, a);
    ASSERT_EQ(h.jobs.size(), 1u);
    const MailJob& first = h.jobs[0];
    EXPECT_EQ(first.body, kFirstOpening + a);
    // Comparing the seven fields as two vectors shows them all in one failure message. The
    // expected values show that the sender is the login name and that no attachment is given.
    EXPECT_EQ(
        std::vector<std::string>({first.server, first.loginName, first.password, first.sender,
                                  first.recipient, first.subject, first.attachmentPath}),
        std::vector<std::string>({"mail.example", "alice@example.com", "pw", "alice@example.com",
                                  "ops@example.com", "Corvantis warning message", ""}));
    // The first line is mailed on its own, not kept: nothing stays collected afterwards.
    EXPECT_EQ(h.mailer.Collected(), "");

    h.queueAt(5 * 60, b);  // five minutes later: only collected
    EXPECT_EQ(h.jobs.size(), 1u);
    EXPECT_EQ(h.mailer.Collected(), b);

    h.queueAt(21 * 60, c);  // 21 minutes after the first: b and c leave together
    ASSERT_EQ(h.jobs.size(), 2u);
    EXPECT_EQ(h.jobs[1].body, kLaterOpening + b + c);
    EXPECT_EQ(h.mailer.Collected(), "");

    // The window now counts from c at 1260. 1260 + 1199 is one second short, so d waits; at
    // exactly 1260 + 1200 the mail leaves. A difference equal to the window therefore counts as
    // over.
    h.queueAt(21 * 60 + 1199, d);  // the new window began with c
    EXPECT_EQ(h.jobs.size(), 2u);
    h.queueAt(21 * 60 + 1200, a);
    ASSERT_EQ(h.jobs.size(), 3u);
    EXPECT_EQ(h.jobs[2].body, kLaterOpening + d + a);

    // Lines still collected when no later warning comes are never mailed.
    h.queueAt(21 * 60 + 1300, b);
    // b arrives 100 s into the window that began at 2460, so it only joins the collection.
    EXPECT_EQ(h.jobs.size(), 3u);
}

// "tiny\r\n" is 6 bytes. As the first call it is not collected, yet the window starts at 0. At
// 1200 the 9-byte line makes up the whole collection; 9 ≤ 10, so it is discarded unsent and a new
// window starts at 1200. The line at 2400 is exactly 1200 later, so the mail leaves with both
// collected lines.
TEST(AlertMail, TenBytesOrFewerAreNotWorthAMailButRestartTheWindow) {
    BatchingHarness h;
    h.queueAt(0, "tiny\r\n");  // first call: too short, yet collecting has begun
    EXPECT_TRUE(h.jobs.empty());
    h.queueAt(1200, "0123456\r\n");  // window over, 9 bytes collected: nothing sent
    EXPECT_TRUE(h.jobs.empty());
    // The short batch is dropped rather than carried into the next window.
    EXPECT_EQ(h.mailer.Collected(), "");
    h.queueAt(1201, warningLine("/x"));  // one second into the new window: only collected
    EXPECT_TRUE(h.jobs.empty());
    h.queueAt(2400, "0123456789\r\n");
    ASSERT_EQ(h.jobs.size(), 1u);
    EXPECT_EQ(h.jobs[0].body, kLaterOpening + warningLine("/x") + "0123456789\r\n");
}

// 70 lines of 1000 bytes would make 70000 bytes, but the collection stops at 64000: 64 lines fit
// exactly and the other 6 are dropped. The line that triggers the mail at 1200 is lost too,
// because the collection is already full.
TEST(AlertMail, CollectionStopsGrowingAt64000Bytes) {
    BatchingHarness h;
    h.queueAt(0, warningLine("/first"));
    // 998 bytes plus CR LF is exactly 1000, so 64 lines reach the 64000 cap with nothing left
    // over.
    const std::string line = std::string(998, 'x') + "\r\n";
    for (int i = 0; i < 70; ++i)
        h.queueAt(10 + i, line);
    EXPECT_EQ(h.mailer.Collected().size(), 64000u);
    h.queueAt(1200, warningLine("/dropped too"));  // the mail empties it; this line is lost
    ASSERT_EQ(h.jobs.size(), 2u);
    // The mail body is the later-mail opening followed by exactly the capped 64000 bytes.
    EXPECT_EQ(h.jobs[1].body.size(), std::string(kLaterOpening).size() + 64000);
    h.queueAt(1201, line);
    // After the mail the collection is empty again, so it grows from this one line.
    EXPECT_EQ(h.mailer.Collected(), line);
}

// The window start stays at 0 when the clock goes back to -5000. The negative elapsed time is
// below 1200, so b is collected and nothing is sent. Only when the clock reaches 1200 does the
// mail leave, and the line arriving then (d) is included.
TEST(AlertMail, ClockSetBackKeepsCollectingUntilTheWindowEnds) {
    BatchingHarness h;
    h.queueAt(0, warningLine("/a"));
    h.queueAt(-5000, warningLine("/b"));  // elapsed is negative
    h.queueAt(1199, warningLine("/c"));
    EXPECT_EQ(h.jobs.size(), 1u);
    h.queueAt(1200, warningLine("/d"));
    ASSERT_EQ(h.jobs.size(), 2u);
    EXPECT_EQ(h.jobs[1].body,
              kLaterOpening + warningLine("/b") + warningLine("/c") + warningLine("/d"));
}

// Mail is on only if MailLog reads exactly YES after blanks and tabs are trimmed and all four
// values are non-blank. The section name matches in any case, and LF-only line ends are accepted.
// A missing file reads as off, not as an error.
TEST(MailSettings, OnlyExactYesAndFourValuesSwitchMailOn) {
    struct Case {
        const char* name;
        std::string profile;
        bool on;
    };
    const std::string complete =
        "MailAddr=ops@example.com\r\nMailServer=mail.example\r\n"
        "MailUser=alice@example.com\r\nMailPass=pw\r\n";
    const Case cases[] = {
        {"YES", "[Advanced]\r\nMailLog=YES\r\n" + complete, true},
        {"YES with blanks and a tab around it", "[advanced]\nMailLog =  YES \t\n" + complete, true},
        {"lower-case yes", "[Advanced]\r\nMailLog=yes\r\n" + complete, false},
        {"no MailLog", "[Advanced]\r\n" + complete, false},
        {"empty MailPass", mailProfile("mail.example", "alice@example.com", "", "ops@example.com"),
         false},
        {"blank MailServer", mailProfile("   ", "alice@example.com", "pw", "ops@example.com"),
         false},
        {"no MailUser", "[Advanced]\r\nMailLog=YES\r\nMailAddr=a\r\nMailServer=b\r\nMailPass=c\r\n",
         false},
        {"no file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        // For the "no file" case nothing is written, so the reader finds no file.
        if (!c.profile.empty())
            writeWholeFile(folder.path() / "Corvantis.ini", c.profile);
        MailSettings settings;
        EXPECT_EQ(ReadMailSettings(folder.path() / "Corvantis.ini", settings), c.on);
    }
}

// Trailing blanks and tabs are removed. The 301-byte password, ending in a two-byte UTF-8
// sequence, comes back whole: it is neither cut at 255 bytes nor split inside the sequence.
TEST(MailSettings, ValuesAreTrimmedAtTheEndAndOtherwiseCarriedWhole) {
    TempDir folder;
    const auto ini = folder.path() / "Corvantis.ini";
    const std::string longPass = std::string(299, 'p') + "\xc3\xa9";  // past 255 bytes, UTF-8 last
    writeWholeFile(
        ini, mailProfile("mail.example\t", "alice@example.com", longPass, "ops@example.com  "));
    MailSettings settings;
    ASSERT_TRUE(ReadMailSettings(ini, settings));
    EXPECT_EQ(settings.mailServer, "mail.example");
    EXPECT_EQ(settings.mailAddr, "ops@example.com");
    EXPECT_EQ(settings.mailPass, longPass);

    // Switched off: the other four keep what they held.
    writeWholeFile(ini, mailProfile("other.example", "bob@example.com", "x", "y", "NO"));
    // A false result still stores the MailLog value read ("NO"). The four mail values from the
    // earlier call stay in place, so a false result does not clear the settings.
    EXPECT_FALSE(ReadMailSettings(ini, settings));
    EXPECT_EQ(settings.mailLog, "NO");
    EXPECT_EQ(settings.mailServer, "mail.example");
    EXPECT_EQ(settings.mailUser, "alice@example.com");
}

// Port, security and CA file reach the job's SMTP options. A bad value does not stop the mail from
// being queued; it travels as `settingsFault` instead. The other fields are checked only when
// there is no fault.
TEST(MailSettings, PortSecurityAndCAFileSayHowTheServerIsReached) {
    struct Case {
        const char* name;
        std::string keys;
        uint16_t port;  // 0: the default (25, or 465 with TLS)
        MailSecurity security;
        std::string caFile;
        std::string problem;
    };
    const Case cases[] = {
        {"none: the defaults", "", 0, MailSecurity::Auto, "", ""},
        {"587 with STARTTLS", "MailPort=587\r\nMailSecurity=STARTTLS\r\n", 587,
         MailSecurity::StartTls, "", ""},
        {"TLS in any case, a company CA", "MailSecurity= tls \r\nMailCAFile=/etc/corp-ca.pem\r\n",
         0, MailSecurity::Tls, "/etc/corp-ca.pem", ""},
        {"NONE", "MailSecurity=None\r\nMailPort=2525\r\n", 2525, MailSecurity::None, "", ""},
        {"empty values", "MailSecurity=\r\nMailPort=\r\n", 0, MailSecurity::Auto, "", ""},
        {"port 0", "MailPort=0\r\n", 0, MailSecurity::Auto, "",
         "MailPort \"0\" is not a port number (1 to 65535)"},
        {"port too large", "MailPort=65536\r\n", 0, MailSecurity::Auto, "",
         "MailPort \"65536\" is not a port number (1 to 65535)"},
        {"port with text", "MailPort=587 (submission)\r\n", 0, MailSecurity::Auto, "",
         "MailPort \"587 (submission)\" is not a port number (1 to 65535)"},
        // A misspelt word must not fall back to AUTO, which may log in without TLS.
        {"unknown security", "MailSecurity=STARTLS\r\n", 0, MailSecurity::Auto, "",
         "MailSecurity \"STARTLS\" is none of AUTO, STARTTLS, TLS and NONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        writeWholeFile(
            folder.path() / "Corvantis.ini",
            mailProfile("mail.example", "alice@example.com", "pw", "ops@example.com") + c.keys);
        // A fresh harness for each case, because settings are loaded per mailer.
        BatchingHarness h;
        ASSERT_TRUE(h.mailer.LoadSettings(folder.path() / "Corvantis.ini"));
        // The first line is mailed at once, so the job and its options can be inspected straight
        // away.
        h.queueAt(0, warningLine("/data/a.txt"));
        ASSERT_EQ(h.jobs.size(), 1u);
        const MailThreadOptions& options = h.jobs[0].options;
        EXPECT_EQ(options.settingsFault, c.problem);
        if (c.problem.empty()) {
            EXPECT_EQ(options.smtp.port, c.port);
            EXPECT_EQ(options.smtp.security, c.security);
            EXPECT_EQ(options.smtp.caFile, c.caFile);
        }
    }
}

// LoadMailSettings reads the settings file from the directory named by the program-directory
// variable into the process-wide mailer.
TEST(MailSettings, ProcessWideSettingsComeFromTheProgramDirectory) {
    TempDir folder;
    writeWholeFile(folder.path() / "Corvantis.ini",
                   mailProfile("mail.example", "alice@example.com", "pw", "ops@example.com"));
    const char* previous = std::getenv("CORVANTIS_PROGRAM_DIR");
    // The old value is copied, because the pointer from getenv may not survive a later setenv. It
    // is restored before any assertion, so a failure cannot leave the variable changed for later
    // tests.
    std::string saved = previous ? previous : "";
    ::setenv("CORVANTIS_PROGRAM_DIR", folder.path().c_str(), 1);
    bool on = LoadMailSettings();
    if (previous) {
        ::setenv("CORVANTIS_PROGRAM_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("CORVANTIS_PROGRAM_DIR");
    }
    EXPECT_TRUE(on);
    // The process-wide mailer keeps what LoadMailSettings loaded, so later calls see it.
    EXPECT_EQ(ProcessAlertMailer().Settings().mailServer, "mail.example");
    EXPECT_EQ(ProcessAlertMailer().Settings().mailAddr, "ops@example.com");
}

}  // namespace
}  // namespace mail::test
