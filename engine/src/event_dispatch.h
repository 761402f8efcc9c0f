// Hands a parsed event on, in this order: the warning log (while protection is active), the
// warning slot and WM_WARN_DATA for a denied warning when a GUI window handle is set, the warning
// event callback, the object event callback. Owns the object record and the warning record that
// the callbacks receive (valid until the next event); borrows everything else from the engine.
// Used by the event capture thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "callbacks.h"
#include "event_fields.h"
#include "shared_section.h"
#include "switches.h"
#include "vestral.h"

namespace engine {

struct DispatchTargets {
    const Switches* switches = nullptr;
    const Callbacks* callbacks = nullptr;
    // Null: the process's section, mapped at the first event that needs it.
    SharedSection* shared = nullptr;
    // WriteWarningLog.
    std::function<void(const EventRecord&)> writeWarningLog;
    // Posts a message with both parameters 0 to a window. Null: platform::postWindowMessage.
    std::function<void(uint32_t window, uint32_t message)> post;
};

class EventDispatcher {
  public:
    explicit EventDispatcher(DispatchTargets targets);

    void dispatch(const EventRecord& parsed, EventClass eventClass);

    const EventRecord& objectRecord() const { return object_; }
    const EventRecord& warningRecord() const { return warning_; }

  private:
    bool active() const { return targets_.switches->protectionActive(); }
    SharedSection& shared() const;
    void dispatchWarning(const EventRecord& parsed);
    void dispatchObject(const EventRecord& parsed);
    void dispatchLog(const EventRecord& parsed);

    DispatchTargets targets_;
    EventRecord object_{};
    EventRecord warning_{};
};

// Whether a Log event's record equals the one the log slot holds: Tag and Operation, and Path,
// Process, ItemPrograms and ItemName over their full widths (Time and Allowed not compared).
bool sameLogRecord(const EventRecord& a, const EventRecord& b);

}  // namespace engine
