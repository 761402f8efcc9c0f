// When the prompt agent tries the engine's socket again, and which changes of its connection are
// worth a line in the session's log. Each change is told once: an engine that stays away or keeps
// refusing this agent (it accepts one agent at a time) does not fill the log.
#pragma once

#include <chrono>

namespace corvantis::prompt {

class ReconnectPolicy {
  public:
    struct Limits {
        std::chrono::milliseconds first{1000};  // the pause after the first failure
        std::chrono::milliseconds last{30000};  // pauses double up to this
    };

    // What happened to the connection. Each call returns true when it is worth a log line.
    enum class Event {
        ConnectFailed,     // connect() failed
        Connected,         // connect() succeeded
        QuestionArrived,   // a valid request came: the engine took this agent
        ClosedByEngine,    // the engine closed the connection (or it broke)
        DroppedMalformed,  // this agent gave up on a malformed request
    };

    explicit ReconnectPolicy(Limits limits) : limits_(limits), pause_(limits.first) {}
    ReconnectPolicy() : ReconnectPolicy(Limits{}) {}

    // `reason` tells failures apart (errno of a failed connect), so that a new kind of failure is
    // told even while still unreachable.
    bool record(Event event, int reason = 0);

    // The pause before the next attempt; each call doubles the one after, up to the limit.
    std::chrono::milliseconds nextPause();

  private:
    enum class State { Start, Unreachable, Connected, Serving, Refused, RetryingRefused };

    Limits limits_;
    std::chrono::milliseconds pause_;
    State state_ = State::Start;
    int lastReason_ = 0;
};

}  // namespace corvantis::prompt
