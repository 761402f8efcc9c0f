// A question fetched from the driver and the duty to answer it. Answered exactly once: dropping an
// unanswered question replies DenyOnce, so no path (an error, an exception) leaves the driver's
// held operation waiting for an answer that never comes. It borrows the question buffer and the
// channel; both outlive it.
#pragma once

#include "question_channel.h"
#include "vestral.h"

namespace engine {

class FetchedQuestion {
  public:
    FetchedQuestion(QuestionChannel& channel, AccessQuestion& question)
        : channel_(channel), question_(question) {}
    FetchedQuestion(const FetchedQuestion&) = delete;
    FetchedQuestion& operator=(const FetchedQuestion&) = delete;
    ~FetchedQuestion();

    const AccessQuestion& question() const { return question_; }

    // Writes `decision` into the question and replies. The first call replies and returns whether
    // the driver took the reply; later calls send nothing and return false.
    bool answer(AccessDecision decision);
    bool answered() const { return answered_; }

  private:
    QuestionChannel& channel_;
    AccessQuestion& question_;
    bool answered_ = false;
};

}  // namespace engine
