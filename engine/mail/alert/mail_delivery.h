// Delivering one mail job: the message is built, the server reached (a second connection
// attempt only when the first found no server) and the transaction run on the calling thread,
// all within the options' attempt limit. The alert mail's sending threads and the test
// command share it. What failed is described in one line, which never holds the password.
#pragma once

#include <string>
#include <string_view>

#include "alert/mail_thread.h"
#include "smtp/smtp_options.h"

namespace mail {

struct DeliveryOutcome {
    bool delivered = false;
    std::string server;  // "host:port" as dialled
    // When not delivered: the step that ended the delivery and the server's reply (or what went
    // wrong), and the first failure before it when there was an earlier one (a refused login).
    SmtpStep failure;
    SmtpStep firstFailure;
};

// Builds the text/plain message of `job` (and the attachment, when the path is set), logs in
// when a login name is set, connects (a second attempt when the first could not connect at all),
// sends and closes.
// Nothing is sent when job.options.settingsFault is set, or when server, login, password,
// sender, recipient or subject holds CR, LF or NUL (they could add lines to the dialogue or the
// header). Every step goes to job.options.smtp.trace.
DeliveryOutcome DeliverMail(const MailJob& job);

// One line for the logs: "<what> not delivered: server H:P, step S: REPLY", with the earlier
// failure appended when there was one. Line breaks of multi-line replies become " / ", other
// control bytes '?', and `password` (and its base64 form) is blotted out wherever a server
// echoed it.
std::string DescribeFailedDelivery(const DeliveryOutcome& outcome, std::string_view password,
                                   std::string_view what = "Alert mail");

// The default report of a failed alert mail: the line goes to the engine's debug output and, as
// a warning of the service, to the event log.
void ReportMailFailure(const std::string& line);

}  // namespace mail
