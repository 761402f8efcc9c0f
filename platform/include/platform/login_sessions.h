// The login sessions and seats that logind keeps (sd-login of libsystemd): which session the
// process at the other end of a socket belongs to, and where that session is now. Used to give
// access questions only to the person in front of the machine.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct LoginSession {
    std::string id;
    std::string seat;     // empty: not attached to a seat (SSH, a cron or service session)
    bool active = false;  // the session in the foreground of its seat
    bool remote = false;  // logged in from elsewhere (SSH, a remote desktop)
};

// True where logind tracks sessions and seats: the system was booted with systemd and
// /run/systemd/seats exists (not in containers without logind, nor most CI runners).
bool loginSessionsTracked();

// The login session of the process at the other end of connected socket `fd`, by the peer's
// credentials: its own session, or for a process outside any session (a unit of the user's own
// service manager) its user's graphical session. Empty when there is none.
std::optional<std::string> peerLoginSession(int fd);

// The session `id` as it stands now; empty when it has ended.
std::optional<LoginSession> loginSession(const std::string& id);

}  // namespace platform
