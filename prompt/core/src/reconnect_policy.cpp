#include "prompt/reconnect_policy.h"

#include <algorithm>

namespace corvantis::prompt {

bool ReconnectPolicy::record(Event event, int reason) {
    const State before = state_;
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
            if (before == State::Refused || before == State::RetryingRefused) {
                state_ = State::RetryingRefused;
                return false;
            }
            state_ = State::Connected;
            return true;
        case Event::QuestionArrived:
            state_ = State::Serving;
            pause_ = limits_.first;
            return before == State::RetryingRefused;
        case Event::ClosedByEngine:
        case Event::DroppedMalformed:
            if (before == State::Serving) {
                // An engine that served and went away is probably restarting: try again soon.
                state_ = State::Start;
                pause_ = limits_.first;
                return true;
            }
            state_ = State::Refused;
            return event == Event::DroppedMalformed || before != State::RetryingRefused;
    }
    return false;
}

std::chrono::milliseconds ReconnectPolicy::nextPause() {
    std::chrono::milliseconds pause = pause_;
    pause_ = std::min(pause_ * 2, limits_.last);
    return pause;
}

}  // namespace corvantis::prompt
