/*
 * Decides which connected prompt agent receives access questions, from login-session facts given
 * by a SessionDirectory. SystemSessionDirectory forwards each query to the platform's
 * login-session functions. admitAgent checks a new agent's session in a fixed order: it must
 * exist, be local, have a seat and be active. The first check that fails gives the verdict and the
 * reason. sessionTakesQuestions and agentToAsk apply the same test to sessions looked up again at
 * each call. A seat switch therefore changes their answer without any state being kept here.
 */
#include "agent_seat_rule.h"

namespace engine {

namespace {

constexpr const char* kFirstSeat = "seat0";

class SystemSessionDirectory : public SessionDirectory {
  public:
    bool tracked() const override { return platform::loginSessionsTracked(); }
    std::optional<std::string> sessionOfPeer(int fd) const override {
        return platform::peerLoginSession(fd);
    }
    std::optional<platform::LoginSession> session(const std::string& id) const override {
        return platform::loginSession(id);
    }
};

bool takesQuestions(const platform::LoginSession& session) {
    return session.active && !session.remote && !session.seat.empty();
}

}  // namespace

std::shared_ptr<SessionDirectory> systemSessionDirectory() {
    return std::make_shared<SystemSessionDirectory>();
}

AgentAdmission admitAgent(const SessionDirectory& sessions, int fd) {
    AgentAdmission admission;
    const std::optional<std::string> id = sessions.sessionOfPeer(fd);
    // The session is looked up only when the peer had a session id; a missing id or an ended
    // session both lead to refusal.
    const std::optional<platform::LoginSession> session = id ? sessions.session(*id) : std::nullopt;
    if (!session) {
        admission.reason =
            "this agent runs in no login session; questions are asked only in the active local "
            "session of a seat";
        return admission;
    }
    admission.session = session->id;
    const std::string named = "login session " + session->id;
    if (session->remote) {
        admission.reason = named +
                           " is a remote login (SSH or a remote desktop); questions are asked only "
                           "in the active local session of a seat";
        return admission;
    }
    if (session->seat.empty()) {
        admission.reason = named +
                           " has no seat (no screen and keyboard of this machine); questions are "
                           "asked only in the active local session of a seat";
        return admission;
    }
    // A session that is local and seated but in the background stands by; admission.session is
    // already set, so the agent can be asked once that session becomes active.
    if (!session->active) {
        admission.verdict = AgentAdmission::Verdict::StandBy;
        admission.reason = named + " is not the active session of " + session->seat +
                           "; questions go to the agent of the active session, and to this one "
                           "while its session is active";
        return admission;
    }
    admission.verdict = AgentAdmission::Verdict::Take;
    return admission;
}

bool sessionTakesQuestions(const SessionDirectory& sessions, const std::string& id) {
    const std::optional<platform::LoginSession> session = sessions.session(id);
    return session && takesQuestions(*session);
}

std::optional<size_t> agentToAsk(const SessionDirectory& sessions,
                                 const std::vector<std::string>& agentSessions) {
    std::optional<size_t> chosen;
    for (size_t i = 0; i < agentSessions.size(); ++i) {
        const std::optional<platform::LoginSession> session = sessions.session(agentSessions[i]);
        if (!session || !takesQuestions(*session))
            continue;
        // A seat0 agent is returned at once; otherwise the first qualifying agent in connection
        // order is kept. For an active seat1 session at index 0 and an active seat0 session at
        // index 1, the loop returns 1.
        if (session->seat == kFirstSeat)
            return i;
        if (!chosen)
            chosen = i;
    }
    return chosen;
}

}  // namespace engine
