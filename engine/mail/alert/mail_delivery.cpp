#include "alert/mail_delivery.h"

#include <cstring>

#include "mime/base64_coder.h"
#include "mime/mail_message.h"
#include "platform/event_log.h"
#include "platform/user_output.h"
#include "smtp/smtp_client.h"
#include "smtp/smtp_protocol.h"

namespace mail {
namespace {

// The event log source of the process that sends alert mail: the protection service.
constexpr char kEventSource[] = "CorvantisSvc";
constexpr size_t kMaxReplyInLine = 600;

bool sortsAfterBlank(const std::string& value) {
    return std::strcmp(value.c_str(), " ") > 0;
}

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

void blotOut(std::string& text, const std::string& secret) {
    // Very short passwords would blot out ordinary words; they are not looked for.
    if (secret.size() < 4)
        return;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1))
        text.replace(at, secret.size(), "(password)");
}

std::string describe(const SmtpStep& step) {
    return "step " + step.name + ": " + oneLine(step.text);
}

}  // namespace

DeliveryOutcome DeliverMail(const MailJob& job) {
    DeliveryOutcome outcome;
    outcome.server = job.server;
    if (!job.options.settingsFault.empty()) {
        outcome.failure = outcome.firstFailure = SmtpStep{"settings", 0, job.options.settingsFault};
        return outcome;
    }
    for (const std::string* value :
         {&job.server, &job.loginName, &job.password, &job.sender, &job.recipient, &job.subject}) {
        if (!fitsOneLine(*value)) {
            outcome.failure = outcome.firstFailure =
                SmtpStep{"settings", 0, "a mail setting holds a line break"};
            return outcome;
        }
    }
    CSmtp smtp(job.options.smtp);
    outcome.server = job.server + ":" + std::to_string(smtp.Port());
    CMailMessage message;
    const char* charset = AlertCharset(job.body);
    CMailPart part(nullptr, "text/plain", charset, MailEncoding::Auto);
    CMailAttachment attachment(nullptr, nullptr, 0, nullptr, "iso-8859-1", MailEncoding::Auto);

    message.sender = CMailAddress(job.sender.c_str(), job.sender.c_str());
    message.recipient = CMailAddress(job.recipient.c_str(), job.recipient.c_str());
    message.subject = job.subject;
    part.text = job.body;
    message.AddPart(part);
    if (sortsAfterBlank(job.attachmentPath)) {
        attachment.fileName = job.attachmentPath;
        message.AddAttachment(attachment);
    }
    if (sortsAfterBlank(job.loginName))
        smtp.SetLogin(job.loginName, job.password);

    if (smtp.Connect(job.server.c_str()) || smtp.Connect(job.server.c_str())) {
        outcome.delivered = smtp.SendMail(message) == 0;
        if (!outcome.delivered) {
            outcome.failure = smtp.Failure();
            outcome.firstFailure = smtp.FirstFailure();
        }
        smtp.Close();
    } else {
        outcome.failure = smtp.Failure();
        outcome.firstFailure = smtp.FirstFailure();
    }
    if (!outcome.delivered && outcome.failure.name.empty())
        outcome.failure = SmtpStep{"transaction", 0, "refused"};
    return outcome;
}

std::string DescribeFailedDelivery(const DeliveryOutcome& outcome, std::string_view password,
                                   std::string_view what) {
    std::string line = std::string(what) + " not delivered: server " + oneLine(outcome.server) +
                       ", " + describe(outcome.failure);
    const SmtpStep& first = outcome.firstFailure;
    if (!first.name.empty() &&
        (first.name != outcome.failure.name || first.text != outcome.failure.text)) {
        line += "; earlier, " + describe(first);
    }
    if (!password.empty()) {
        CBase64Coder coder;
        coder.Encode(password.data(), password.size());
        blotOut(line, std::string(coder.EncodedData(), coder.EncodedLength()));
        blotOut(line, std::string(password));
    }
    return line;
}

void ReportMailFailure(const std::string& line) {
    platform::debugOutput(line + "\n");
    platform::writeEventLog(platform::EventType::Warning, kEventSource, line);
}

}  // namespace mail
