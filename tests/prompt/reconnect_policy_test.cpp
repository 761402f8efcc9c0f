// When the agent tries again and what it tells the log.
#include <gtest/gtest.h>

#include <cerrno>

#include "prompt/reconnect_policy.h"

using namespace corvantis::prompt;
using namespace std::chrono_literals;
using Event = ReconnectPolicy::Event;

TEST(ReconnectPolicyTest, PausesDoubleUpToTheLimitAndStartAgainOnceServed) {
    ReconnectPolicy policy(ReconnectPolicy::Limits{1000ms, 30000ms});
    std::vector<long> pauses;
    for (int i = 0; i < 7; ++i)
        pauses.push_back(policy.nextPause().count());
    EXPECT_EQ(pauses, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));

    policy.record(Event::Connected);
    policy.record(Event::QuestionArrived);
    EXPECT_EQ(policy.nextPause(), 1000ms);
    policy.record(Event::ClosedByEngine);  // the engine went after serving: soon again
    EXPECT_EQ(policy.nextPause(), 1000ms);
    EXPECT_EQ(policy.nextPause(), 2000ms);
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
        {Event::ClosedByEngine, 0, true},            // and refuses this agent
        {Event::Connected, 0, false},                // retrying while refused: quiet
        {Event::ClosedByEngine, 0, false},           //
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
