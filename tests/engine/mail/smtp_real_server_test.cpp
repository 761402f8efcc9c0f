// Delivery to a real SMTP server: Debian's aiosmtpd as it comes, on 127.0.0.1
// (smtp_test_server.py), with AUTH LOGIN required before MAIL FROM: in the clear, after STARTTLS
// (AUTH only over TLS), and over TLS from the first byte, with certificates of a CA made for the
// test run and trusted through MailCAFile. Both the alert mail and the test command
// corvantis-mail-test go through it, and both refuse where they must. What the server received is
// parsed with Python's email package and compared with what was sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alert/alert_mail.h"
#include "alert/mail_delivery.h"
#include "alert_test_support.h"
#include "mime/base64_coder.h"
#include "mime_sample_message.h"
#include "real_smtp_server.h"
#include "smtp/smtp_client.h"
#include "smtp_fake_peer.h"

namespace mail::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The credentials the test server accepts, and the address every mail goes to.
constexpr char kUser[] = "alice@example.com";
constexpr char kPassword[] = "s3cret pass";
constexpr char kRecipient[] = "ops@example.com";

struct ProgramResult {
    // Holds the child's exit code and everything it wrote to stdout and stderr.
    int status = -1;  // exit status; -1 when the program did not end normally
    std::string out, err;
};

// Runs `argv` with CORVANTIS_PROGRAM_DIR set to `programDir` (when not empty), its output kept in
// files of `folder`.
ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::filesystem::path& programDir,
                         const std::filesystem::path& folder) {
    // Output goes to files that are read only after waitpid, so the child can write any amount
    // without blocking on a reader.
    const auto out = folder / "program.out", err = folder / "program.err";
    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 when the output files cannot be opened and 127 when execv fails, so the status shows
        // which step broke.
        if (o < 0 || e < 0)
            ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (!programDir.empty())
            ::setenv("CORVANTIS_PROGRAM_DIR", programDir.c_str(), 1);
        // execv needs a null-terminated array of char*; the strings of argv stay alive in the
        // child until exec replaces it.
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ProgramResult result;
    int status = 0;
    // status stays -1 when fork or waitpid fails, or when the child ended by a signal.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = readWholeFile(out);
    result.err = readWholeFile(err);
    return result;
}

// The certificates of the test run (make_test_certificates.sh), made once per process.
const std::filesystem::path& certificates() {
    // The function-local statics run the certificate script once per process, on the first call.
    // Every later call reuses the folder, and each one repeats the check so every test that needs
    // the certificates reports a failure.
    static TempDir folder;
    static const bool made = [] {
        ProgramResult made = runProgram(
            {"/bin/sh", MAIL_CERTIFICATE_SCRIPT, folder.path().string()}, {}, folder.path());
        return made.status == 0;
    }();
    EXPECT_TRUE(made) << "the openssl command is needed (scripts/install-deps installs it)";
    return folder.path();
}

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // Each byte becomes two lowercase digits, high nibble first; 0x41 gives "41".
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string base64(const std::string& text) {
    CBase64Coder coder;
    // Encodes all bytes of text, so lines sent by the client can be matched against it exactly.
    coder.Encode(text.data(), text.size());
    return coder.EncodedData();
}

// True when every CR and LF of `text` belongs to a CR LF pair.
bool onlyCrLfLineEnds(const std::string& text) {
    // For example, "a\r\nb" passes, while "a\nb", "a\rb" and a trailing "\r" fail.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
    }
    return true;
}

std::string textMailExpectation(const std::string& subject, const std::string& body,
                                const char* charset, const char* encoding) {
    // Builds the JSON that CheckMimeMessage compares with: sender and recipient as name and
    // address pairs, both set to the address, and one text/plain part. The body is given in hex so
    // every byte, line ends included, must match.
    return std::string("{\"from\": [\"") + kUser + "\", \"" + kUser + "\"], \"to\": [[\"" +
           kRecipient + "\", \"" + kRecipient + "\"]], \"subject\": \"" + subject +
           "\", \"content_type\": \"text/plain\", \"parts\": [{\"content_type\": \"text/plain\","
           " \"charset\": \"" +
           charset + "\", \"encoding\": \"" + encoding +
           "\", \"disposition\": null, \"body_hex\": \"" + hex(body) + "\", \"text\": false}]}";
}

// The Message-ID header's value when it has the form this client gives it (32 hex digits of
// random, '@', a host name), else "".
std::string messageId(const std::string& mail) {
    // 32 lowercase hex digits, '@' and host characters, brackets included for an address literal.
    // The header must sit between CR LFs.
    static const std::regex form("\r\nMessage-ID: <([0-9a-f]{32}@[-.0-9A-Za-z\\[\\]]+)>\r\n");
    std::smatch match;
    return std::regex_search(mail, match, form) ? match[1].str() : std::string();
}

// One way the server is set up and the settings that go with it.
struct ServerSetup {
    const char* name;
    // Each field is passed to RealSmtpServer or written to the ini file by start().
    const char* mode;         // of the server: "plain", "starttls", "tls"
    const char* certificate;  // the server presents: "server" (localhost, 127.0.0.1), "wrong-name"
    const char* host;         // MailServer
    const char* security;     // MailSecurity ("" : the key is missing)
    bool trustTestCa;         // MailCAFile names the test run's CA
    const char* password;
};

class RealServerTest : public ::testing::Test {
  protected:
    std::filesystem::path spool() const { return folder_.path() / "spool"; }
    std::filesystem::path ini() const { return folder_.path() / "Corvantis.ini"; }

    // Starts the server of `setup` in a fresh spool and writes Corvantis.ini for it.
    void start(const ServerSetup& setup) {
        // Stops the previous server before its spool is wiped.
        server_.reset();
        std::filesystem::remove_all(spool());
        std::filesystem::create_directory(spool());
        // The port is free when chosen but could be taken before the server binds it: retry.
        for (int attempt = 0; attempt < 3 && !(server_ && server_->ready()); ++attempt) {
            server_.reset();
            server_ = std::make_unique<RealSmtpServer>(
                spool(), setup.mode, *setup.certificate ? certificates() : std::filesystem::path(),
                setup.certificate, kUser, kPassword);
        }
        ASSERT_TRUE(server_->ready())
            << "the SMTP test server did not start: /usr/bin/python3 with python3-aiosmtpd is "
               "needed (scripts/install-deps installs it)";
        // The profile uses CR LF line ends. MailSecurity is left out for an empty setting so that
        // the default is what gets tested.
        std::string profile = mailProfile(setup.host, kUser, setup.password, kRecipient) +
                              "MailPort=" + std::to_string(server_->port()) + "\r\n";
        if (*setup.security)
            profile += std::string("MailSecurity=") + setup.security + "\r\n";
        if (setup.trustTestCa)
            profile += "MailCAFile=" + (certificates() / "ca.pem").string() + "\r\n";
        writeWholeFile(ini(), profile);
    }

    // One alert mail for each of `lines` through the real sending threads, one after another;
    // the failure reports they made.
    Lines sendAlertMail(const Lines& lines) {
        // A fixed clock the mailer reads through the lambda; the test moves it forward by the 1200
        // s window after each line.
        int64_t now = 1'700'000'000;
        auto reports = std::make_shared<Lines>();
        AlertMailer::Options options{[&now] { return now; }, 1200s, nullptr, {}};
        options.delivery.smtp.replyTimeout = 10s;
        // Reports arrive through a shared_ptr captured by value, so the callback keeps the list
        // alive whichever thread calls it.
        options.delivery.reportFailure = [reports](const std::string& line) {
            reports->push_back(line);
        };
        // A counter and condition variable that the finished callback raises once per mail. Each
        // wait below ends when the count reaches i + 1, or fails after 60 s.
        struct Finished {
            std::mutex mutex;
            std::condition_variable changed;
            size_t count = 0;
        };
        auto finished = std::make_shared<Finished>();
        options.delivery.finished = [finished] {
            std::lock_guard lock(finished->mutex);
            ++finished->count;
            finished->changed.notify_all();
        };
        AlertMailer mailer(options);
        EXPECT_TRUE(mailer.LoadSettings(ini()));
        // The first line goes out at once, every later one as the window has run out; each mail
        // ends before the next starts, so the spool numbers them in order.
        for (size_t i = 0; i < lines.size(); ++i) {
            mailer.QueueLine(lines[i]);
            now += 1200;
            std::unique_lock lock(finished->mutex);
            EXPECT_TRUE(
                finished->changed.wait_for(lock, 60s, [&] { return finished->count == i + 1; }));
        }
        return *reports;
    }

    ProgramResult runTestCommand() {
        // folder_ is passed as the program directory, so the command reads the ini file start()
        // wrote there. Its output files land in the same folder.
        return runProgram({MAIL_TEST_COMMAND}, folder_.path(), folder_.path());
    }

    TempDir folder_;
    std::unique_ptr<RealSmtpServer> server_;
};

// Setups in which delivery must succeed, from cleartext AUTH to TLS from the first byte.
const ServerSetup kDeliveringSetups[] = {
    // aiosmtpd's own prompts, no STARTTLS offered: the password in the clear, as only NONE allows.
    {"AUTH in the clear", "plain", "", "127.0.0.1", "NONE", false, kPassword},
    {"STARTTLS offered, AUTH only over TLS", "starttls", "server", "localhost", "AUTO", true,
     kPassword},
    {"STARTTLS required", "starttls", "server", "localhost", "STARTTLS", true, kPassword},
    {"TLS from the first byte, certificate for the address", "tls", "server", "127.0.0.1", "TLS",
     true, kPassword},
};

TEST_F(RealServerTest, AlertMailAndTestCommandAreDeliveredInEveryMode) {
    // A file name with an LF in it (Linux allows it), a line starting with a dot, UTF-8, and
    // lines longer than 76 characters.
    const std::string first =
        "10:15:02, Operation denied: Process EDIT.EXE tried to access file "
        "/srv/projects/quarterly/reports/2026/summary\nfinal.txt.\r\n";
    // The second line begins with a dot, so it must survive dot-stuffing in DATA.
    const std::string second =
        ".35:00, Operation allowed: Process cp tried to access file /home/zo\xc3\xab/"
        "R\xc3\xa9sum\xc3\xa9 f\xc3\xbcr M\xc3\xbcnchen.odt.\r\n";
    for (const ServerSetup& setup : kDeliveringSetups) {
        SCOPED_TRACE(setup.name);
        start(setup);
        EXPECT_EQ(sendAlertMail({first, second}), Lines{});
        // The envelope as waitForMessage lists it: sender, recipient and "-". The multipart test
        // below expects BODY=8BITMIME in that place.
        const Lines envelope{kUser, kRecipient, "-"};
        EXPECT_EQ(waitForMessage(spool(), 1), envelope);
        EXPECT_EQ(waitForMessage(spool(), 2), envelope);
        const std::string mail1 = readWholeFile(spool() / "1.eml");
        EXPECT_TRUE(onlyCrLfLineEnds(mail1)) << mail1;
        // Both ids must have the client's form and differ from each other.
        const std::string id1 = messageId(mail1), id2 = messageId(readWholeFile(spool() / "2.eml"));
        EXPECT_NE(id1, "") << mail1;
        EXPECT_NE(id2, "");
        EXPECT_NE(id1, id2) << "every mail has an id of its own";
        // The first mail, plain ASCII, is declared iso-8859-1; the second, with UTF-8 bytes, is
        // declared utf-8. Both bodies are quoted-printable.
        EXPECT_EQ(
            mailtest::CheckMimeMessage(mail1,
                                       textMailExpectation(kAlertSubject, kFirstOpening + first,
                                                           "iso-8859-1", "quoted-printable"),
                                       false, folder_.path()),
            "");
        EXPECT_EQ(
            mailtest::CheckMimeMessage(readWholeFile(spool() / "2.eml"),
                                       textMailExpectation(kAlertSubject, kLaterOpening + second,
                                                           "utf-8", "quoted-printable"),
                                       false, folder_.path()),
            "");

        ProgramResult command = runTestCommand();
        EXPECT_EQ(command.status, 0) << command.out << command.err;
        // The command's transcript shows the password step followed by code 235, aligned after
        // padding spaces.
        EXPECT_NE(command.out.find("AUTH LOGIN password    235"), std::string::npos) << command.out;
        EXPECT_NE(command.out.find("Delivered: the server " + std::string(setup.host) + ":"),
                  std::string::npos)
            << command.out;
        // Only the TLS modes report a verified certificate.
        if (std::string(setup.mode) != "plain") {
            EXPECT_NE(command.out.find(", certificate verified\n"), std::string::npos)
                << command.out;
        }
        // Neither the password nor its base64 form may appear in the transcript.
        for (const std::string& secret : {std::string(kPassword), base64(kPassword)})
            EXPECT_EQ(command.out.find(secret), std::string::npos) << command.out;
        // The test command's mail is the third one in the spool, after the two alert mails.
        EXPECT_EQ(waitForMessage(spool(), 3), envelope);
        EXPECT_EQ(mailtest::CheckMimeMessage(
                      readWholeFile(spool() / "3.eml"),
                      textMailExpectation(
                          "Corvantis test mail",
                          "This is a test mail of Corvantis. Alert mails with warning messages "
                          "reach this address.\r\n",
                          "iso-8859-1", "quoted-printable"),
                      false, folder_.path()),
                  "");
    }
}

TEST_F(RealServerTest, AlertMailAndTestCommandRefuseWhereTheyMust) {
    struct Refusal {
        ServerSetup setup;
        std::string failure;  // the end of the failure line
    };
    // Each refusal must give the same failure text to the alert mailer and to the test command.
    // That text ends with the step name and the reason, including library error strings where TLS
    // fails.
    const Refusal refusals[] = {
        {{"untrusted certificate", "starttls", "server", "localhost", "AUTO", false, kPassword},
         "step TLS: the server's certificate is not accepted: unable to get local issuer "
         "certificate"},
        {{"certificate for another name", "starttls", "wrong-name", "localhost", "AUTO", true,
          kPassword},
         "step TLS: the server's certificate is not accepted: hostname mismatch"},
        {{"certificate for another address", "tls", "wrong-name", "127.0.0.1", "TLS", true,
          kPassword},
         "step TLS: the server's certificate is not accepted: IP address mismatch"},
        {{"STARTTLS required, not offered", "plain", "", "127.0.0.1", "STARTTLS", false, kPassword},
         "step STARTTLS: the server does not offer STARTTLS, and the settings require it"},
        {{"no STARTTLS: the password stays home", "plain", "", "127.0.0.1", "", false, kPassword},
         "step AUTH LOGIN: not sent: the server does not offer STARTTLS, and the password is never "
         "sent unencrypted; MailSecurity=NONE allows it"},
        {{"wrong password: one login, reported as such", "plain", "", "127.0.0.1", "NONE", false,
          "wrong pass"},
         "step AUTH LOGIN password: 535 5.7.8 Authentication credentials invalid"},
        {{"TLS against a plain port", "plain", "", "127.0.0.1", "TLS", false, kPassword},
         "step TLS: the TLS handshake failed: error:0A00010B:SSL routines::wrong version number; "
         "the server greeted in plain text (\"220 mail.test.example Python SMTP 1.4.3\"): this "
         "port expects MailSecurity=STARTTLS or AUTO"},
    };
    for (const Refusal& refusal : refusals) {
        const ServerSetup& setup = refusal.setup;
        SCOPED_TRACE(setup.name);
        start(setup);
        // The "host:port" that both failure lines name.
        const std::string server = std::string(setup.host) + ":" + std::to_string(server_->port());
        EXPECT_EQ(sendAlertMail({"10:15:02, Operation denied: Process rm tried to access file "
                                 "/srv/a.txt.\r\n"}),
                  Lines{"Alert mail not delivered: server " + server + ", " + refusal.failure});

        ProgramResult command = runTestCommand();
        // Exit status 1 marks a failed delivery, while 2 below marks settings that keep the
        // command from sending at all.
        EXPECT_EQ(command.status, 1) << command.out << command.err;
        EXPECT_EQ(command.err,
                  "Test mail not delivered: server " + server + ", " + refusal.failure + "\n");
        // Every refusal happens before any mail is accepted.
        EXPECT_TRUE(std::filesystem::is_empty(spool())) << "a mail arrived";
    }
}

TEST_F(RealServerTest, TestCommandNamesSettingsThatKeepItFromSending) {
    struct Case {
        const char* name;
        std::string profile;
        std::string error;
    };
    const Case cases[] = {
        {"no file", "",
         "Test mail not sent: MailServer, MailUser, MailPass and MailAddr must all "
         "be set.\n"},
        {"a port that is none",
         mailProfile("127.0.0.1", kUser, kPassword, kRecipient) + "MailPort=smtp\r\n",
         "Test mail not sent: MailPort \"smtp\" is not a port number (1 to 65535).\n"},
        {"a CA file that is not there",
         mailProfile("127.0.0.1", kUser, kPassword, kRecipient) +
             "MailCAFile=/nonexistent/corp-ca.pem\r\n",
         "Test mail not sent: MailCAFile \"/nonexistent/corp-ca.pem\" cannot be used: "
         "error:80000002:system library::No such file or directory.\n"},
        {"a CA file that holds no certificate",
         mailProfile("127.0.0.1", kUser, kPassword, kRecipient) +
             "MailCAFile=" + (folder_.path() / "Corvantis.ini").string() + "\r\n",
         "Test mail not sent: MailCAFile \"" + (folder_.path() / "Corvantis.ini").string() +
             "\" cannot be used: error:05800088:x509 certificate routines::no certificate or crl "
             "found.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no ini file and writes one only when the profile is not empty, so
        // "no file" reads nothing.
        std::filesystem::remove(ini());
        if (!c.profile.empty())
            writeWholeFile(ini(), c.profile);
        ProgramResult command = runTestCommand();
        EXPECT_EQ(command.status, 2);
        EXPECT_EQ(command.err, c.error);
    }
}

TEST_F(RealServerTest, TestCommandNeverPrintsThePassword) {
    // No stock server echoes credentials; a scripted one does, in every reply it can.
    const std::string secret = base64(kPassword);
    // The script follows the full session: greeting, EHLO, two prompts, 235, MAIL FROM, RCPT TO,
    // 354 for DATA, 250 for the message, and 221 for QUIT.
    ScriptedSmtpPeer peer(
        {reply("220 mail.example ready\r\n"), reply("250-mail.example\r\n250 AUTH LOGIN\r\n"),
         reply("334 VXNlcm5hbWU6\r\n"), reply("334 UGFzc3dvcmQ6\r\n"),
         reply("235 welcome, " + std::string(kPassword) + " (" + secret + ")\r\n"),
         reply("250-sender ok\r\n250 you logged in with " + secret + "\r\n"),
         reply("250 recipient ok\r\n"), reply("354 go ahead\r\n"),
         reply("250 queued for " + std::string(kPassword) + "\r\n"), reply("221 bye\r\n")});
    writeWholeFile(ini(), mailProfile("127.0.0.1", kUser, kPassword, kRecipient) + "MailPort=" +
                              std::to_string(peer.port()) + "\r\nMailSecurity=NONE\r\n");
    ProgramResult command = runTestCommand();
    EXPECT_EQ(command.status, 0) << command.out << command.err;
    for (const std::string& shown : {command.out, command.err}) {
        EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
        EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
    }
    // Both the password and its base64 form in server replies are shown as "(password)".
    EXPECT_NE(command.out.find("AUTH LOGIN password    235 welcome, (password) ((password))\n"),
              std::string::npos)
        << command.out;
    EXPECT_NE(command.out.find("250 you logged in with (password)\n"), std::string::npos)
        << command.out;
}

TEST_F(RealServerTest, MessageWithSeveralPartsAndAttachmentsIsDelivered) {
    // Cleartext AUTH, the first delivering setup, driven directly through CSmtp instead of the
    // alert mailer.
    start(kDeliveringSetups[0]);
    mailtest::SampleMessage sample = mailtest::BuildSampleMessage(folder_.path());
    SmtpOptions options;
    options.port = server_->port();
    options.replyTimeout = 10s;
    options.security = MailSecurity::None;
    CSmtp smtp(options);
    smtp.SetLogin(kUser, kPassword);
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    EXPECT_TRUE(smtp.IsExtended());
    // LastReply is shown on failure to name the server's answer.
    EXPECT_EQ(smtp.SendMail(sample.message), 0) << smtp.LastReply();
    smtp.Close();

    // The 8bit part is declared to the server, which offers 8BITMIME.
    Lines envelope{sample.message.sender.address};
    envelope.insert(envelope.end(), sample.envelopeRecipients.begin(),
                    sample.envelopeRecipients.end());
    // The 8bit part makes the client add BODY=8BITMIME to MAIL FROM, which the server lists after
    // the recipients.
    envelope.push_back("BODY=8BITMIME");
    EXPECT_EQ(waitForMessage(spool(), 1), envelope);
    EXPECT_EQ(mailtest::CheckMimeMessage(readWholeFile(spool() / "1.eml"), sample.expectationJson,
                                         false, folder_.path()),
              "");
}

TEST_F(RealServerTest, WithoutLoginTheServerRefusesTheSender) {
    start(kDeliveringSetups[0]);
    mailtest::SampleMessage sample = mailtest::BuildSampleMessage(folder_.path());
    SmtpOptions options;
    options.port = server_->port();
    options.replyTimeout = 10s;
    options.security = MailSecurity::None;
    CSmtp smtp(options);
    ASSERT_TRUE(smtp.Connect("127.0.0.1"));
    // Without a login the server refuses MAIL FROM with 530, and SendMail returns that code.
    EXPECT_EQ(smtp.SendMail(sample.message), 530);
    smtp.SetLogin(kUser, "wrong password");
    // A wrong password gives 535 from Authenticate, and no envelope file reaches the spool.
    EXPECT_EQ(smtp.Authenticate(), 535);
    smtp.Close();
    EXPECT_FALSE(std::filesystem::exists(spool() / "1.env"));
}

}  // namespace
}  // namespace mail::test
