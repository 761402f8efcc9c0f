// A manual-reset event that a thread's wait on a ShareableEvent also wakes on: the access-request
// thread waits for the driver's question event or its stop event, whichever comes first. The
// object owns its descriptor (an eventfd that stays readable while the event is set).
#pragma once

#include <optional>

#include "platform/unique_fd.h"

namespace platform {

class StopEvent {
  public:
    // A new event, not set. Empty when the system refuses one.
    static std::optional<StopEvent> create();

    // Sets the event; it stays set until reset. Safe from any thread.
    void set();
    void reset();
    // Tests the event without waiting.
    bool isSet() const;

    // The descriptor that a wait polls (readable while set).
    int pollHandle() const { return fd_.get(); }

  private:
    explicit StopEvent(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace platform
