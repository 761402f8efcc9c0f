#include "prompt/reconnect_policy.h"

namespace corvantis::prompt {

bool ReconnectPolicy::record(Event event, int reason) {
    const State before = state_;
    const bool refusing = before == State::Refused || before == State::RetryingRefused;
    switch (event) {
        case Event::ConnectFailed: {
            bool told = before != State::Unreachable || reason != lastReason_;
            state_ = State::Unreachable;
            lastReason_ = reason;
            return told;
        }
        case Event::Connected:
            // After a refusal the engine may refuse again: say nothing until a question shows
            // that it took this agent.
            if (refusing) {
                state_ = State::RetryingRefused;
                return false;
            }
            state_ = State::Connected;
            return true;
        case Event::QuestionArrived:
            state_ = State::Serving;
            return before == State::RetryingRefused;
        case Event::Refused:
            state_ = State::Refused;
            return !refusing;
        case Event::ClosedByEngine:
        case Event::DroppedMalformed:
            if (before == State::Serving) {
                // An engine that served and went away is probably restarting.
                state_ = State::Start;
                return true;
            }
            if (before == State::Connected && event == Event::ClosedByEngine) {
                // Taken and let go before any question: an engine that stopped, not a refusal.
                state_ = State::Start;
                return true;
            }
            state_ = State::Refused;
            return event == Event::DroppedMalformed || before != State::RetryingRefused;
    }
    return false;
}

std::chrono::milliseconds ReconnectPolicy::nextPause() const {
    return state_ == State::Refused || state_ == State::RetryingRefused ? limits_.refused
                                                                        : limits_.retry;
}

}  // namespace corvantis::prompt
