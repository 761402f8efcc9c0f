// A logind stand-in for the seat rule: sessions the test sets up and changes (a user switch), and
// the session of each connecting agent, handed out in the order the agents are admitted.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "agent_seat_rule.h"

namespace accesstest {

class FakeSessions : public engine::SessionDirectory {
  public:
    // A local session on a seat, active or not; `seat` empty for none.
    void set(const std::string& id, const std::string& seat, bool active, bool remote = false) {
        std::lock_guard lock(mutex_);
        sessions_[id] = platform::LoginSession{id, seat, active, remote};
    }
    void end(const std::string& id) {
        std::lock_guard lock(mutex_);
        sessions_.erase(id);
    }
    // The session of the next agent that connects; none: it is in no session.
    void nextPeerIn(std::optional<std::string> id) {
        std::lock_guard lock(mutex_);
        peers_.push_back(std::move(id));
    }

    bool tracked() const override { return true; }
    std::optional<std::string> sessionOfPeer(int) const override {
        std::lock_guard lock(mutex_);
        if (peers_.empty())
            return std::nullopt;
        std::optional<std::string> id = peers_.front();
        peers_.pop_front();
        return id;
    }
    std::optional<platform::LoginSession> session(const std::string& id) const override {
        std::lock_guard lock(mutex_);
        auto found = sessions_.find(id);
        if (found == sessions_.end())
            return std::nullopt;
        return found->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, platform::LoginSession> sessions_;
    mutable std::deque<std::optional<std::string>> peers_;
};

}  // namespace accesstest
