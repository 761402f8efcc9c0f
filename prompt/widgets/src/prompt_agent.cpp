#include "prompt/prompt_agent.h"

namespace corvantis::prompt {

PromptAgent::PromptAgent(AgentConnection& connection, PromptPresenter& presenter, QObject* parent)
    : QObject(parent), connection_(connection), presenter_(presenter) {
    connect(&connection_, &AgentConnection::questionArrived, this, &PromptAgent::ask);
    connect(&connection_, &AgentConnection::questionWithdrawn, this,
            [this] { presenter_.withdraw(); });
}

void PromptAgent::ask(const PromptQuestion& question) {
    const bool hidden = question.hideRemember;
    const bool asked = presenter_.ask(question, [this, hidden](const DialogOutcome& outcome) {
        connection_.answer(answerFor(0, outcome, hidden));
    });
    // The connection hands out one question at a time, so the presenter is never busy here;
    // should it be, the question is refused as if nobody had answered.
    if (!asked)
        connection_.answer(answerFor(
            0, DialogOutcome{DialogClose::Countdown, question.untilRestart, false}, true));
}

}  // namespace corvantis::prompt
