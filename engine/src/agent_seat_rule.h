// Which prompt agent takes the access questions where logind tracks sessions and seats: only the
// person in front of the machine. An agent is taken from a local session on a seat; while that
// session is in the background of its seat (another user switched in) the agent stands by, and
// the questions go to the agent of the session that is active there, following each switch.
// Agents of remote sessions (SSH, remote desktops), of sessions without a seat, and of processes
// in no session at all are refused. The session lookup is an interface so that the rule can be
// tested without logind.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/login_sessions.h"

namespace engine {

class SessionDirectory {
  public:
    virtual ~SessionDirectory() = default;
    // Whether logind tracks sessions here; without it the seat rule does not apply.
    virtual bool tracked() const = 0;
    // The login session of the peer of connected socket `fd`.
    virtual std::optional<std::string> sessionOfPeer(int fd) const = 0;
    // The session as it stands now; empty once it has ended.
    virtual std::optional<platform::LoginSession> session(const std::string& id) const = 0;
};

// logind's view, through sd-login.
std::shared_ptr<SessionDirectory> systemSessionDirectory();

struct AgentAdmission {
    enum class Verdict { Take, StandBy, Refuse };
    Verdict verdict = Verdict::Refuse;
    std::string session;  // the agent's session (Take and StandBy)
    std::string reason;   // for the agent's log (StandBy and Refuse)
};

// What becomes of an agent that connected on `fd`.
AgentAdmission admitAgent(const SessionDirectory& sessions, int fd);

// True when an agent of session `id` may be asked now: the session exists, is local, sits on a
// seat and is the active session there.
bool sessionTakesQuestions(const SessionDirectory& sessions, const std::string& id);

// Of connected agents, given by their sessions in the order they connected, the one to ask now:
// the first agent of an active local session on a seat, seat0 before other seats. Empty when
// no agent may be asked.
std::optional<size_t> agentToAsk(const SessionDirectory& sessions,
                                 const std::vector<std::string>& agentSessions);

}  // namespace engine
