// When the agent tries again and what it tells the log.
#include <gtest/gtest.h>

#include <cerrno>

#include "prompt/reconnect_policy.h"

using namespace corvantis::prompt;
using namespace std::chrono_literals;
using Event = ReconnectPolicy::Event;

TEST(ReconnectPolicyTest, PausesStayShortAndGrowOnlyAfterARefusal) {
    ReconnectPolicy policy(ReconnectPolicy::Limits{500ms, 5000ms});
    struct Step {
        Event event;
        std::chrono::milliseconds pause;
    };
    const Step steps[] = {
        // The engine away for many attempts (a restart, a boot): the pause never grows.
        {Event::ConnectFailed, 500ms},
        {Event::ConnectFailed, 500ms},
        {Event::ConnectFailed, 500ms},
        {Event::ConnectFailed, 500ms},
        {Event::ConnectFailed, 500ms},
        {Event::ConnectFailed, 500ms},
        // Served, then the engine restarts: back at once.
        {Event::Connected, 500ms},
        {Event::QuestionArrived, 500ms},
        {Event::ClosedByEngine, 500ms},
        {Event::ConnectFailed, 500ms},
        // Taken but closed before any question: an engine that stopped.
        {Event::Connected, 500ms},
        {Event::ClosedByEngine, 500ms},
        // Refused: asked again after the longer pause, and on while refused.
        {Event::Connected, 500ms},
        {Event::Refused, 5000ms},
        {Event::Connected, 5000ms},
        {Event::Refused, 5000ms},
        // The engine goes while refusing: short again.
        {Event::ConnectFailed, 500ms},
        {Event::Connected, 500ms},
        {Event::QuestionArrived, 500ms},
    };
    int index = 0;
    for (const Step& step : steps) {
        policy.record(step.event, step.event == Event::ConnectFailed ? ENOENT : 0);
        EXPECT_EQ(policy.nextPause(), step.pause) << "step " << index;
        ++index;
    }
}

TEST(ReconnectPolicyTest, EachChangeIsToldOnce) {
    ReconnectPolicy policy;
    struct Step {
        Event event;
        int reason;
        bool told;
    };
    const Step steps[] = {
        {Event::ConnectFailed, ENOENT, true},        // no engine yet
        {Event::ConnectFailed, ENOENT, false},       // still none
        {Event::ConnectFailed, ECONNREFUSED, true},  // a different failure
        {Event::Connected, 0, true},                 // the engine is there
        {Event::Refused, 0, true},                   // and refuses this agent
        {Event::Connected, 0, false},                // retrying while refused: quiet
        {Event::Refused, 0, false},                  //
        {Event::Connected, 0, false},                //
        {Event::QuestionArrived, 0, true},           // taken at last
        {Event::QuestionArrived, 0, false},          //
        {Event::ClosedByEngine, 0, true},            // the engine went away
        {Event::ConnectFailed, ENOENT, true},        // and is not back yet
        {Event::Connected, 0, true},                 // back
        {Event::QuestionArrived, 0, false},          // (connected was told already)
        {Event::DroppedMalformed, 0, true},          // a malformed request is always told
        {Event::Connected, 0, true},                 //
        {Event::DroppedMalformed, 0, true},          //
        {Event::Connected, 0, false},                //
        {Event::DroppedMalformed, 0, true},          //
    };
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(policy.record(step.event, step.reason), step.told) << "step " << index;
        ++index;
    }
}
