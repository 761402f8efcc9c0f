// The seat rule on its own: which agents are taken, stand by or are refused, and which one is
// asked as sessions come, go and switch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent_seat_rule.h"
#include "fake_sessions.h"

namespace {

using accesstest::FakeSessions;
using Verdict = engine::AgentAdmission::Verdict;

TEST(AgentSeatRule, AgentsAreTakenOnlyFromTheActiveLocalSessionOfASeat) {
    struct Case {
        const char* name;
        std::optional<platform::LoginSession> session;  // none: the peer is in no session
        Verdict verdict;
        const char* reasonMentions;
    };
    const Case cases[] = {
        {"active on seat0", platform::LoginSession{"2", "seat0", true, false}, Verdict::Take, ""},
        {"active on seat1", platform::LoginSession{"7", "seat1", true, false}, Verdict::Take, ""},
        {"switched away", platform::LoginSession{"3", "seat0", false, false}, Verdict::StandBy,
         "is not the active session of seat0"},
        {"SSH", platform::LoginSession{"9", "", true, true}, Verdict::Refuse, "remote"},
        {"remote desktop on a seat", platform::LoginSession{"9", "seat0", true, true},
         Verdict::Refuse, "remote"},
        {"no seat (cron, service)", platform::LoginSession{"c1", "", true, false}, Verdict::Refuse,
         "has no seat"},
        {"no session at all", std::nullopt, Verdict::Refuse, "no login session"},
    };
    for (const Case& c : cases) {
        FakeSessions sessions;
        if (c.session) {
            sessions.set(c.session->id, c.session->seat, c.session->active, c.session->remote);
            sessions.nextPeerIn(c.session->id);
        } else {
            sessions.nextPeerIn(std::nullopt);
        }
        const engine::AgentAdmission admission = engine::admitAgent(sessions, 5);
        EXPECT_EQ(admission.verdict, c.verdict) << c.name;
        EXPECT_NE(admission.reason.find(c.reasonMentions), std::string::npos)
            << c.name << ": " << admission.reason;
        if (c.verdict != Verdict::Refuse) {
            EXPECT_EQ(admission.session, c.session->id) << c.name;
        }
    }

    // A session that ended between connect and lookup is no session.
    FakeSessions sessions;
    sessions.nextPeerIn(std::string("gone"));
    EXPECT_EQ(engine::admitAgent(sessions, 5).verdict, Verdict::Refuse);
}

TEST(AgentSeatRule, TheActiveSessionsAgentIsAskedAndFollowsASwitch) {
    FakeSessions sessions;
    sessions.set("anna", "seat0", true);
    sessions.set("ben", "seat0", false);
    sessions.set("front-desk", "seat1", true);
    // Agents in the order they connected.
    const std::vector<std::string> agents{"ben", "front-desk", "anna", "anna"};

    EXPECT_EQ(engine::agentToAsk(sessions, agents), 2u) << "anna's first agent, seat0 first";

    sessions.set("anna", "seat0", false);  // ben switches in
    sessions.set("ben", "seat0", true);
    EXPECT_EQ(engine::agentToAsk(sessions, agents), 0u);

    sessions.set("ben", "seat0", false);  // the greeter has seat0: the other seat is asked
    EXPECT_EQ(engine::agentToAsk(sessions, agents), 1u);

    sessions.end("front-desk");
    EXPECT_EQ(engine::agentToAsk(sessions, agents), std::nullopt);
    EXPECT_EQ(engine::agentToAsk(sessions, {}), std::nullopt);

    sessions.set("anna", "seat0", true);
    EXPECT_TRUE(engine::sessionTakesQuestions(sessions, "anna"));
    EXPECT_FALSE(engine::sessionTakesQuestions(sessions, "ben"));
    EXPECT_FALSE(engine::sessionTakesQuestions(sessions, "front-desk"));
}

}  // namespace
