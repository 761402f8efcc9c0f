// The prompt agent: each question from the engine's connection goes to the presenter, and the
// way its dialog closed goes back as the answer. A question the engine withdraws (its connection
// went) closes its dialog unanswered.
#pragma once

#include <QObject>

#include "prompt/agent_connection.h"
#include "prompt/prompt_presenter.h"

namespace corvantis::prompt {

class PromptAgent : public QObject {
    Q_OBJECT

  public:
    PromptAgent(AgentConnection& connection, PromptPresenter& presenter, QObject* parent = nullptr);

  private:
    void ask(const PromptQuestion& question);

    AgentConnection& connection_;
    PromptPresenter& presenter_;
};

}  // namespace corvantis::prompt
