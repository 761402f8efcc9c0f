#include "fetched_question.h"

namespace engine {

FetchedQuestion::~FetchedQuestion() {
    if (answered_)
        return;
    try {
        answer(DenyOnce);
    } catch (...) {
        // A destructor reports nothing; the driver denies an operation nobody answers in time.
    }
}

bool FetchedQuestion::answer(AccessDecision decision) {
    if (answered_)
        return false;
    answered_ = true;
    question_.Decision = decision;
    return channel_.reply(question_);
}

}  // namespace engine
