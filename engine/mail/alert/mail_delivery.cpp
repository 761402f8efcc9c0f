/*
 * Delivers one alert mail over SMTP and turns a failed delivery into a report line. DeliverMail
 * first rejects a job whose settings fault, CA file or one-line values are bad, without any
 * connection. It then builds a plain-text message, with an attachment only when a path is given,
 * and connects at most twice within the job's attempt limit. The outcome keeps both the last and
 * the first failing SMTP step. DescribeFailedDelivery joins these into one masked line, which
 * ReportMailFailure writes to debug output and to the event log.
 */
#include "alert/mail_delivery.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "alert/mail_settings.h"
#include "mime/mail_message.h"
#include "platform/event_log.h"
#include "platform/user_output.h"
#include "smtp/secret_mask.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_protocol.h"

namespace mail {
namespace {

// The event log source of the process that sends alert mail: the protection service.
constexpr char kEventSource[] = "CorvantisSvc";
// Checked before each append, so a final " / " can take the line to 602 characters.
constexpr size_t kMaxReplyInLine = 600;

// strcmp compares unsigned bytes up to the first NUL. Empty text, a single blank, or text whose
// first byte is below a blank give false; " x" gives true, because 'x' sorts after the terminator.
bool sortsAfterBlank(const std::string& value) {
    return std::strcmp(value.c_str(), " ") > 0;
}

// A CR directly before LF is dropped, so "a\r\nb" becomes "a / b". A lone CR, like any other
// control byte or DEL, becomes '?'.
std::string oneLine(std::string_view text) {
    std::string line;
    for (size_t i = 0; i < text.size() && line.size() < kMaxReplyInLine; ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (c == '\n') {
            line += " / ";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            line += '?';
        } else {
            line += c;
        }
    }
    return line;
}

std::string describe(const SmtpStep& step) {
    return "step " + step.name + ": " + oneLine(step.text);
}

}  // namespace

DeliveryOutcome DeliverMail(const MailJob& job) {
    DeliveryOutcome outcome;
    outcome.server = job.server;
    // The fault comes from ApplyConnectionSettings when the job was made; step code 0 marks a
    // failure found before any server spoke.
    if (!job.options.settingsFault.empty()) {
        outcome.failure = outcome.firstFailure = SmtpStep{"settings", 0, job.options.settingsFault};
        return outcome;
    }
    // A CA file that cannot be used would fail every handshake; said before any connection.
    if (std::string fault; !CaFileUsable(job.options.smtp.caFile, &fault)) {
        outcome.failure = outcome.firstFailure = SmtpStep{"settings", 0, fault};
        return outcome;
    }
    // The first value holding a line break stops the job; the report does not say which value it
    // was.
    for (const std::string* value :
         {&job.server, &job.loginName, &job.password, &job.sender, &job.recipient, &job.subject}) {
        if (!fitsOneLine(*value)) {
            outcome.failure = outcome.firstFailure =
                SmtpStep{"settings", 0, "a mail setting holds a line break"};
            return outcome;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    // Held in an optional so that the retry below can replace the client with a fresh one built
    // from changed options.
    std::optional<CSmtp> smtp(std::in_place, job.options.smtp);
    // The port is read from the client after the options are applied, so a report reads like
    // "host:587".
    outcome.server = job.server + ":" + std::to_string(smtp->Port());
    CMailMessage message;
    const char* charset = AlertCharset(job.body);
    CMailPart part(nullptr, "text/plain", charset, MailEncoding::Auto);
    // Always built, but added to the message only when attachmentPath passes sortsAfterBlank.
    CMailAttachment attachment(nullptr, nullptr, 0, nullptr, "iso-8859-1", MailEncoding::Auto);

    // Each address is given the same text as both address and name.
    message.sender = CMailAddress(job.sender.c_str(), job.sender.c_str());
    message.recipient = CMailAddress(job.recipient.c_str(), job.recipient.c_str());
    message.subject = job.subject;
    part.text = job.body;
    message.AddPart(part);
    if (sortsAfterBlank(job.attachmentPath)) {
        attachment.fileName = job.attachmentPath;
        message.AddAttachment(attachment);
    }
    // Login is set only when the login name passes the same test; otherwise the session runs
    // without authentication.
    const bool login = sortsAfterBlank(job.loginName);
    if (login)
        smtp->SetLogin(job.loginName, job.password);

    bool connected = smtp->Connect(job.server.c_str());
    // A second attempt only when no connection could be had at all, within what is left of the
    // first one's time: a server that answered and then failed (no greeting, TLS, a refused
    // login) fails the same way again, and a second refused login invites a lock-out.
    auto left =
        job.options.smtp.attemptLimit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started);
    // The time left is measured from before the first client was built. When it is zero or less,
    // or the failure was a later step, there is no retry.
    if (!connected && smtp->Failure().name == "connect" && left.count() > 0) {
        SmtpOptions again = job.options.smtp;
        again.attemptLimit = left;
        // emplace destroys the first client before the new one is built, so the login has to be
        // set again.
        smtp.emplace(again);
        if (login)
            smtp->SetLogin(job.loginName, job.password);
        connected = smtp->Connect(job.server.c_str());
    }
    if (connected) {
        // SendMail reports success as 0; any other value copies the client's failure steps into
        // the outcome.
        outcome.delivered = smtp->SendMail(message) == 0;
        if (!outcome.delivered) {
            outcome.failure = smtp->Failure();
            outcome.firstFailure = smtp->FirstFailure();
        }
        smtp->Close();
    } else {
        outcome.failure = smtp->Failure();
        outcome.firstFailure = smtp->FirstFailure();
    }
    // This gives the outcome a named failure even when the client recorded none.
    if (!outcome.delivered && outcome.failure.name.empty())
        outcome.failure = SmtpStep{"transaction", 0, "refused"};
    return outcome;
}

std::string DescribeFailedDelivery(const DeliveryOutcome& outcome, std::string_view password,
                                   std::string_view what) {
    // Reads as "<what> not delivered: server host:port, step <name>: <text>", with the server text
    // passed through oneLine as well.
    std::string line = std::string(what) + " not delivered: server " + oneLine(outcome.server) +
                       ", " + describe(outcome.failure);
    const SmtpStep& first = outcome.firstFailure;
    // The first failure is added only when it differs from the last in name or text.
    if (!first.name.empty() &&
        (first.name != outcome.failure.name || first.text != outcome.failure.text)) {
        line += "; earlier, " + describe(first);
    }
    // The client masks its own records; this line may hold what others wrote.
    return SecretMask(password).apply(std::move(line));
}

void ReportMailFailure(const std::string& line) {
    // The same line goes to debug output, with a newline added, and to the event log as a warning
    // under the service's source.
    platform::debugOutput(line + "\n");
    platform::writeEventLog(platform::EventType::Warning, kEventSource, line);
}

}  // namespace mail
