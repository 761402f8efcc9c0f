// Owns at most one running corvantis-mail-test process and the private folder that holds the
// settings it was given; both live until the process has finished.
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include "config/config_file.h"
#include "config/profile_file.h"
#include "panel/mail_test.h"
#include "platform/program_dir.h"

namespace panel {

namespace {

// Runs the mail test program as a child process against a private copy of the settings, and
// reports through `done` when the process ends, fails to start or is killed by the timer.
class ProgramMailTester : public MailTester {
  public:
    explicit ProgramMailTester(std::chrono::milliseconds limit) : limit_(limit) {}

    ~ProgramMailTester() override {
        // A test still running is killed without reporting to a page that may be gone.
        if (process_)
            process_->disconnect();
    }

    bool start(const MailTestSettings& settings, Done done) override {
        // One test at a time: while a process exists, start returns false and never calls `done`.
        if (process_)
            return false;
        const QString program = QString::fromStdString(platform::programDirectory()) +
                                QString::fromLatin1(kMailTestProgram);
        // A missing program is reported through `done` at once; start still returns true because
        // the outcome has been delivered.
        if (!QFileInfo(program).isExecutable()) {
            done({false, QStringLiteral("The mail test program %1 is missing.").arg(program)});
            return true;
        }
        // The program reads its settings from Corvantis.ini in its program directory: it gets a
        // private one (mode 0700, it holds the password) with the settings as entered.
        folder_ = std::make_unique<QTemporaryDir>();
        // On failure the folder is dropped, so the next start begins without it.
        if (!folder_->isValid() || !writeSettings(folder_->path() + "/", settings)) {
            folder_.reset();
            done({false, QStringLiteral("The settings for the test could not be prepared.")});
            return true;
        }
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The path keeps the trailing '/' that programDirectory() results carry, since that
        // directory is joined directly with file names.
        environment.insert("CORVANTIS_PROGRAM_DIR", folder_->path() + "/");
        process_->setProcessEnvironment(environment);
        // Each connection uses process_ as its context, so it ends when the process object is
        // deleted; the lambdas capture `this`, which is why the destructor disconnects a process
        // still running.
        QObject::connect(process_.get(), &QProcess::finished, process_.get(),
                         [this, done](int exitCode, QProcess::ExitStatus status) {
                             // Sent only when the timer did not end the run, the exit was normal
                             // and the code 0; a kill after the timeout counts as not sent.
                             finish(done,
                                    !timedOut_ && status == QProcess::NormalExit && exitCode == 0);
                         });
        QObject::connect(process_.get(), &QProcess::errorOccurred, process_.get(),
                         [this, done](QProcess::ProcessError error) {
                             // Other errors, such as a crash, are followed by finished, which
                             // reports; FailedToStart emits no finished, so it is reported here.
                             if (error == QProcess::FailedToStart)
                                 finish(done, false);
                         });
        timer_.setSingleShot(true);
        // timedOut_ is set before kill, so the finished handler that the kill triggers sees it.
        QObject::connect(&timer_, &QTimer::timeout, process_.get(), [this] {
            timedOut_ = true;
            process_->kill();
        });
        // Reset for each run, so an earlier timeout does not mark this one.
        timedOut_ = false;
        process_->start(program, {});
        timer_.start(limit_);
        return true;
    }

  private:
    // Copies every stored advanced value into the private file, then overwrites the mail keys with
    // the values as entered and MailLog forced to YES; false when any entered key cannot be set or
    // the update fails.
    static bool writeSettings(const QString& folder, const MailTestSettings& settings) {
        const std::vector<config::ProfileEntry> stored =
            config::readProfileSection(config::configFilePath(), config::kAdvancedSection);
        const std::string path = folder.toStdString() + config::kConfigFileName;
        return config::updateProfile(path, [&](config::ProfileDocument& document) {
            for (const config::ProfileEntry& entry : stored)
                document.setValue(config::kAdvancedSection, entry.key, entry.value);
            const std::pair<const char*, QString> entered[] = {
                {"MailLog", QStringLiteral("YES")},  {"MailAddr", settings.address},
                {"MailServer", settings.server},     {"MailUser", settings.user},
                {"MailPass", settings.password},     {"MailPort", settings.port},
                {"MailSecurity", settings.security}, {"MailCAFile", settings.caFile},
            };
            for (const auto& [key, value] : entered) {
                if (!document.setValue(config::kAdvancedSection, key, value.toStdString()))
                    return false;
            }
            return true;
        });
    }

    void finish(const Done& done, bool sent) {
        // Stopped so the timer cannot fire after the run has been reported.
        timer_.stop();
        // The program prints each step on standard output and, when the mail did not go out,
        // why on standard error (server, step and the server's reply).
        MailTestOutcome outcome{sent, {}};
        // Report, in order: the timeout text; else, on failure, standard error, else the last line
        // of standard output, else QProcess's error string; a successful run leaves the report
        // empty.
        if (timedOut_) {
            outcome.report = mailTestTimedOutText(limit_);
        } else if (!sent) {
            outcome.report = QString::fromUtf8(process_->readAllStandardError()).trimmed();
            if (outcome.report.isEmpty()) {
                const QStringList lines =
                    QString::fromUtf8(process_->readAllStandardOutput()).trimmed().split('\n');
                // Splitting an empty text yields one empty element, so last() has an element, and
                // an empty output falls through to errorString.
                outcome.report = lines.last().trimmed();
            }
            if (outcome.report.isEmpty())
                outcome.report = process_->errorString();
        }
        // The process object may not be destroyed inside its own signal.
        process_.release()->deleteLater();
        // Removing the folder deletes the copy that holds the password once the process is done.
        folder_.reset();
        // `done` runs last, after process_ has been cleared, so a start made from inside `done` is
        // accepted.
        done(outcome);
    }

    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QTemporaryDir> folder_;
    QTimer timer_;
    std::chrono::milliseconds limit_;
    bool timedOut_ = false;
};

}  // namespace

std::unique_ptr<MailTester> programMailTester(std::chrono::milliseconds limit) {
    return std::make_unique<ProgramMailTester>(limit);
}

// Seconds with a fraction where needed: 15000 ms gives "15", 2500 ms gives "2.5".
QString mailTestTimedOutText(std::chrono::milliseconds limit) {
    return QStringLiteral("The mail test gave no result within %1 seconds and was ended.")
        .arg(QString::number(static_cast<double>(limit.count()) / 1000.0));
}

// A failure adds the report after a blank line only when there is one.
QString mailTestMessage(const MailTestSettings& settings, const MailTestOutcome& outcome) {
    if (outcome.sent)
        return QStringLiteral("A test mail was sent to %1.").arg(settings.address);
    QString text = QStringLiteral("The test mail could not be sent.");
    if (!outcome.report.isEmpty())
        text += QStringLiteral("\n\n") + outcome.report;
    return text;
}

}  // namespace panel
