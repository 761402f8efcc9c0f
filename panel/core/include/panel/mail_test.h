// "Send test mail": one test mail with the mail settings as the user entered them, sent by the
// program corvantis-mail-test from the program directory. The outcome comes back through a
// callback on the user-interface thread; the panel stays responsive while the mail goes out.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QString>

namespace panel {

struct MailTestSettings {
    QString address;   // "MailAddr"
    QString server;    // "MailServer"
    QString user;      // "MailUser"
    QString password;  // "MailPass"
    QString port;      // "MailPort"
    QString security;  // "MailSecurity"
    QString caFile;    // "MailCAFile"
};

struct MailTestOutcome {
    bool sent = false;
    // What the program reported: on failure the server's reply or why nothing was sent.
    QString report;
};

class MailTester {
  public:
    using Done = std::function<void(const MailTestOutcome&)>;
    virtual ~MailTester() = default;
    // Starts one test; `done` runs once with its outcome. A test already running is not
    // started again (returns false).
    virtual bool start(const MailTestSettings& settings, Done done) = 0;
};

inline constexpr char kMailTestProgram[] = "corvantis-mail-test";

// How long a test may take before it is ended and counts as failed (the mailer's own connection
// and reply time-outs are shorter).
inline constexpr std::chrono::milliseconds kMailTestLimit{120'000};

// What a test that ran out of `limit` reports.
QString mailTestTimedOutText(std::chrono::milliseconds limit);

// Runs kMailTestProgram from the program directory, ending it after `limit`.
std::unique_ptr<MailTester> programMailTester(std::chrono::milliseconds limit = kMailTestLimit);

// The message box text for an outcome.
QString mailTestMessage(const MailTestSettings& settings, const MailTestOutcome& outcome);

}  // namespace panel
