#include "platform/login_sessions.h"

#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

}  // namespace

bool loginSessionsTracked() {
    return sd_booted() > 0 && ::access("/run/systemd/seats", F_OK) == 0;
}

std::optional<std::string> peerLoginSession(int fd) {
    char* session = nullptr;
    if (sd_peer_get_session(fd, &session) >= 0 && session != nullptr) {
        OwnedText owned(session);
        return std::string(session);
    }
    // Desktops that start autostart programs as units of the user's service manager put them in
    // no session of their own: such a peer belongs to its user's graphical session.
    uid_t user = 0;
    if (sd_peer_get_owner_uid(fd, &user) < 0 || sd_uid_get_display(user, &session) < 0 ||
        session == nullptr)
        return std::nullopt;
    OwnedText owned(session);
    return std::string(session);
}

std::optional<LoginSession> loginSession(const std::string& id) {
    LoginSession session;
    session.id = id;
    char* state = nullptr;
    if (sd_session_get_state(id.c_str(), &state) < 0 || state == nullptr)
        return std::nullopt;
    OwnedText ownedState(state);
    char* seat = nullptr;
    if (sd_session_get_seat(id.c_str(), &seat) >= 0 && seat != nullptr) {
        OwnedText ownedSeat(seat);
        session.seat = seat;
    }
    session.active = sd_session_is_active(id.c_str()) > 0;
    // A session whose origin cannot be read counts as remote.
    session.remote = sd_session_is_remote(id.c_str()) != 0;
    return session;
}

}  // namespace platform
