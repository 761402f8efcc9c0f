// The prompt agent's connection to the engine's prompt socket. Owns the socket, its notifier and
// the retry timer; hands each valid question to whoever answers it (one at a time: the next
// request is not even read whole until the open one is answered) and writes the answer back.
// The engine's notices (this agent refused, or standing by for another session) go to the log.
// When the engine goes away or refuses this agent, connects again after a fixed pause.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/unique_fd.h"
#include "prompt/prompt_question.h"
#include "prompt/reconnect_policy.h"
#include "prompt/request_io.h"

class QSocketNotifier;

namespace corvantis::prompt {

class AgentConnection : public QObject {
    Q_OBJECT

  public:
    using LogSink = std::function<void(const QString& line)>;

    AgentConnection(std::string socketPath, ReconnectPolicy::Limits limits, LogSink log,
                    QObject* parent = nullptr);
    ~AgentConnection() override;

    // The first attempt, at once.
    void start();
    // Answers the question last handed out (its sequence number is filled in). False when no
    // question is open or the answer could not be written (the connection is then dropped).
    bool answer(PromptAnswer answer);
    bool connected() const { return fd_.valid(); }

  signals:
    void questionArrived(const corvantis::prompt::PromptQuestion& question);
    // The connection went while a question was open: nobody waits for its answer any more.
    void questionWithdrawn();

  private:
    void tryConnect();
    void onReadable();
    void deliver();
    void takeNotice(const PromptRequest& notice);
    void drop(ReconnectPolicy::Event why, const QString& line);

    std::string path_;
    ReconnectPolicy policy_;
    LogSink log_;
    platform::UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
    RequestReader reader_;
    std::optional<uint32_t> open_;  // the sequence number of the question being asked
    QString lastNotice_;            // told once until it changes
};

}  // namespace corvantis::prompt
