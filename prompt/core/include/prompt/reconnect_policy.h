// When the prompt agent tries the engine's socket again, and which changes of its connection are
// worth a line in the session's log. No agent is a moment to keep short, not a verdict: while the
// engine is away (a service restart, a boot) the agent tries again after the same short pause, so
// it is back within a second of the engine. An engine that refused this agent (a session that may
// not take questions, another agent first) is asked again after a longer, still fixed, pause.
// Each change is told once: an engine that stays away or keeps refusing does not fill the log.
#pragma once

#include <chrono>

namespace corvantis::prompt {

class ReconnectPolicy {
  public:
    struct Limits {
        std::chrono::milliseconds retry{500};     // after a failed connect or a lost engine
        std::chrono::milliseconds refused{5000};  // after the engine refused this agent
    };

    // What happened to the connection. Each call returns true when it is worth a log line.
    enum class Event {
        ConnectFailed,     // connect() failed
        Connected,         // connect() succeeded
        QuestionArrived,   // a valid request came: the engine took this agent
        ClosedByEngine,    // the engine closed the connection (or it broke)
        Refused,           // the engine said it refuses this agent
        DroppedMalformed,  // this agent gave up on a malformed request
    };

    explicit ReconnectPolicy(Limits limits) : limits_(limits) {}
    ReconnectPolicy() : ReconnectPolicy(Limits{}) {}

    // `reason` tells failures apart (errno of a failed connect), so that a new kind of failure is
    // told even while still unreachable.
    bool record(Event event, int reason = 0);

    // The pause before the next attempt: `refused` while the engine refuses this agent, else
    // `retry`. It never grows.
    std::chrono::milliseconds nextPause() const;

  private:
    enum class State { Start, Unreachable, Connected, Serving, Refused, RetryingRefused };

    Limits limits_;
    State state_ = State::Start;
    int lastReason_ = 0;
};

}  // namespace corvantis::prompt
