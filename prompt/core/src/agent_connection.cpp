/*
 * Keeps one connection to the engine's prompt socket and turns its fixed-size records into
 * questions for the dialog. tryConnect opens the socket and arms a read notifier, onReadable fills
 * reader_ one record at a time, and deliver either logs an engine notice or checks a request and
 * emits it. While a question is open, the next whole record stays in reader_ and reading stops
 * until answer() writes the reply. drop closes everything, records the event with the policy and
 * arms the single-shot retry timer, whose pause the policy chooses.
 */
#include "prompt/agent_connection.h"

#include <QSocketNotifier>
#include <cstring>

#include "platform/stream_socket.h"
#include "prompt/visible_text.h"

namespace corvantis::prompt {

namespace {

// An answer waits at most this long for room in the socket before the connection is dropped.
constexpr std::chrono::seconds kAnswerSendLimit{5};

}  // namespace

AgentConnection::AgentConnection(std::string socketPath, ReconnectPolicy::Limits limits,
                                 LogSink log, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)), policy_(limits), log_(std::move(log)) {
    // Single-shot, so each failure or drop arms exactly one new attempt.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &AgentConnection::tryConnect);
}

AgentConnection::~AgentConnection() {
    notifier_.reset();  // before the descriptor it watches
}

void AgentConnection::start() {
    tryConnect();
}

void AgentConnection::tryConnect() {
    int error = 0;
    platform::UniqueFd fd = platform::connectLocalStream(path_, &error);
    const QString where = QString::fromStdString(path_);
    if (!fd) {
        // The errno goes to the policy as the reason, so a different kind of failure is logged
        // again even while the engine stays unreachable.
        if (policy_.record(ReconnectPolicy::Event::ConnectFailed, error))
            log_(QStringLiteral("cannot reach the engine at %1 (%2); trying again")
                     .arg(where, QString::fromLocal8Bit(std::strerror(error))));
        retry_.start(policy_.nextPause());
        return;
    }
    fd_ = std::move(fd);
    // Each new connection starts counting a fresh record.
    reader_.reset();
    if (policy_.record(ReconnectPolicy::Event::Connected))
        log_(QStringLiteral("connected to the engine at %1").arg(where));
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &AgentConnection::onReadable);
}

void AgentConnection::onReadable() {
    // A whole record is still held for the open question, and readAvailable reads nothing more
    // until reset(), so the notifier is switched off rather than left firing while bytes wait.
    if (reader_.complete()) {
        // A next request waits behind the open question; read on once that is answered.
        notifier_->setEnabled(false);
        return;
    }
    switch (reader_.readAvailable(fd_.get())) {
        case RequestReader::Step::Incomplete:
            return;
        case RequestReader::Step::Complete:
            // The record stays in reader_; answer() hands it out once the open question is
            // answered.
            if (open_)
                notifier_->setEnabled(false);
            else
                deliver();
            return;
        case RequestReader::Step::Closed:
        case RequestReader::Step::Failed:
            drop(ReconnectPolicy::Event::ClosedByEngine,
                 QStringLiteral("the engine at %1 closed the connection; trying again")
                     .arg(QString::fromStdString(path_)));
            return;
    }
}

void AgentConnection::takeNotice(const PromptRequest& notice) {
    // A message field without a NUL is taken whole, all of its bytes.
    const void* end = std::memchr(notice.message, '\0', sizeof(notice.message));
    const qsizetype length =
        end ? static_cast<const char*>(end) - notice.message : qsizetype(sizeof(notice.message));
    const QString text = visibleName(QByteArrayView(notice.message, length));
    const QString where = QString::fromStdString(path_);
    if (notice.sequence == kPromptNoticeRefused) {
        const bool changed = text != lastNotice_;
        lastNotice_ = text;
        // Logged when the policy sees a new refusal or the engine's reason changed; drop then gets
        // an empty line, so it logs nothing more, and the policy picks the longer pause.
        if (policy_.record(ReconnectPolicy::Event::Refused) || changed)
            log_(QStringLiteral("the engine at %1 refuses this agent: %2").arg(where, text));
        drop(ReconnectPolicy::Event::Refused, QString());
        return;
    }
    // Other notices keep the connection and are logged only when their text changes.
    if (text != lastNotice_)
        log_(QStringLiteral("the engine at %1: %2").arg(where, text));
    lastNotice_ = text;
}

void AgentConnection::deliver() {
    // Notices are told apart by their magic before the record is checked as a question.
    if (reader_.request().magic == kPromptNoticeMagic) {
        const PromptRequest notice = reader_.request();
        reader_.reset();
        takeNotice(notice);
        return;
    }
    RequestCheck check = checkRequest(reader_.request());
    reader_.reset();
    if (check.fault != RequestFault::None) {
        drop(ReconnectPolicy::Event::DroppedMalformed,
             QStringLiteral("malformed request from the engine (%1); connecting again")
                 .arg(QLatin1String(requestFaultText(check.fault))));
        return;
    }
    // The policy reports this only when the engine newly takes the agent, for example after it
    // refused it.
    if (policy_.record(ReconnectPolicy::Event::QuestionArrived))
        log_(QStringLiteral("connected to the engine at %1").arg(QString::fromStdString(path_)));
    open_ = check.question.sequence;
    notifier_->setEnabled(true);  // to see the engine go while the question is open
    emit questionArrived(check.question);
}

bool AgentConnection::answer(PromptAnswer answer) {
    if (!open_ || !fd_)
        return false;
    // open_ is cleared before the write, so a failed write's drop does not also withdraw a
    // question that was already answered.
    answer.sequence = *open_;
    open_.reset();
    int error = 0;
    if (!writeAnswer(fd_.get(), answer, kAnswerSendLimit, &error)) {
        drop(ReconnectPolicy::Event::ClosedByEngine,
             QStringLiteral("cannot answer the engine at %1 (%2); connecting again")
                 .arg(QString::fromStdString(path_), QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    // Reading may have been switched off while the question was open.
    notifier_->setEnabled(true);
    // A request that arrived whole while the dialog was open is handed out from the event loop,
    // after whoever answered has finished with the closing dialog.
    if (reader_.complete())
        QTimer::singleShot(0, this, [this] {
            // Checked again because a drop or another delivery may happen before the event loop
            // runs this.
            if (!open_ && reader_.complete())
                deliver();
        });
    return true;
}

void AgentConnection::drop(ReconnectPolicy::Event why, const QString& line) {
    notifier_.reset();
    fd_.reset();
    reader_.reset();
    // Taken before open_ is cleared; the signal is sent last, once the connection is fully torn
    // down, so a slot that calls answer() gets false.
    const bool withdrawn = open_.has_value();
    open_.reset();
    if (policy_.record(why) && !line.isEmpty())
        log_(line);
    retry_.start(policy_.nextPause());
    if (withdrawn)
        emit questionWithdrawn();
}

}  // namespace corvantis::prompt
