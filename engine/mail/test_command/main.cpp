// corvantis-mail-test: sends one test mail with the mail settings of Corvantis.ini (in the
// program directory) exactly as an alert mail goes out, and prints every step of the dialogue
// with the server's replies. The password, as typed or in base64, never appears in what it
// prints, even when a server echoes it.
//
// Exit status: 0 delivered; 1 not delivered (the last line, on standard error, names the server,
// the step and the server's reply); 2 the settings are incomplete or wrong; 64 bad usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "alert/mail_delivery.h"
#include "alert/mail_settings.h"
#include "config/config_file.h"
#include "smtp/secret_mask.h"

namespace {

constexpr char kUsage[] =
    "usage: corvantis-mail-test\n"
    "Sends one test mail with the mail settings of Corvantis.ini in the program directory\n"
    "(MailServer, MailPort, MailSecurity, MailCAFile, MailUser, MailPass, MailAddr) and prints\n"
    "every step of the dialogue. Exit status: 0 delivered, 1 not delivered, 2 settings\n"
    "incomplete or wrong.\n";
constexpr char kSubject[] = "Corvantis test mail";
constexpr char kBody[] =
    "This is a test mail of Corvantis. Alert mails with warning messages reach this address.\r\n";
constexpr int kStepColumn = 22;

// Control bytes of a server's text are shown as '?', so that no reply can move the cursor.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

// "name   first line", further lines of a multi-line reply below the first.
void printStep(const mail::SmtpStep& step) {
    std::string_view text = step.text;
    bool first = true;
    do {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::printf("%-*s %s\n", kStepColumn, first ? step.name.c_str() : "",
                    printable(line).c_str());
        first = false;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    } while (!text.empty());
    std::fflush(stdout);
}

void printSetting(const char* key, const std::string& value, const char* whenEmpty) {
    std::printf("  %-13s %s\n", key, value.empty() ? whenEmpty : printable(value).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 64;
    }
    const std::string path = config::configFilePath();
    mail::MailSettings settings;
    mail::ReadAllMailSettings(path, settings);
    std::printf("Mail settings of %s:\n", printable(path).c_str());
    printSetting("MailLog", settings.mailLog, "(empty: alert mail is off)");
    printSetting("MailServer", settings.mailServer, "(empty)");
    printSetting("MailPort", settings.mailPort, "(default)");
    printSetting("MailSecurity", settings.mailSecurity, "(default: AUTO)");
    printSetting("MailCAFile", settings.mailCAFile, "(none)");
    printSetting("MailUser", settings.mailUser, "(empty)");
    printSetting("MailPass", settings.mailPass.empty() ? "" : "(set)", "(empty)");
    printSetting("MailAddr", settings.mailAddr, "(empty)");
    if (settings.mailLog != "YES")
        std::printf(
            "Alert mail is off (MailLog is not YES); the test mail is sent all the same.\n");

    mail::MailJob job{settings.mailServer,
                      settings.mailUser,
                      settings.mailPass,
                      settings.mailUser,
                      settings.mailAddr,
                      kSubject,
                      kBody,
                      std::string(),
                      {}};
    std::string fault = "MailServer, MailUser, MailPass and MailAddr must all be set";
    if (!mail::MailSettingsComplete(settings) ||
        !mail::ApplyConnectionSettings(settings, job.options.smtp, &fault) ||
        !mail::CaFileUsable(settings.mailCAFile, &fault)) {
        std::fprintf(stderr, "Test mail not sent: %s.\n", printable(fault).c_str());
        return 2;
    }
    std::printf("Sending a test mail to %s:\n", printable(settings.mailAddr).c_str());
    std::fflush(stdout);
    // The client masks the password in every step it reports; the mask here also covers what
    // reaches the trace by other ways.
    const mail::SecretMask mask(settings.mailPass, settings.mailUser);
    job.options.smtp.trace = [&mask](const mail::SmtpStep& step) {
        printStep(mail::SmtpStep{step.name, step.code, mask.apply(step.text)});
    };
    mail::DeliveryOutcome outcome = mail::DeliverMail(job);
    if (outcome.delivered) {
        std::printf("Delivered: the server %s accepted the test mail for %s.\n",
                    printable(outcome.server).c_str(), printable(settings.mailAddr).c_str());
        return 0;
    }
    std::fprintf(stderr, "%s\n",
                 mail::DescribeFailedDelivery(outcome, settings.mailPass, "Test mail").c_str());
    return 1;
}
