/*
 * Routes each parsed record by its class. Warning copies the record into both owned records,
 * writes the warning log, fills the warning slot and posts to the GUI window for a denied warning,
 * then calls the callbacks. Object refreshes only the object record and its callback. Log goes to
 * the shared log slot unless that slot already holds the same record.
 */
#include "event_dispatch.h"

#include <cstring>

#include "platform/window_messages.h"

namespace engine {

EventDispatcher::EventDispatcher(DispatchTargets targets) : targets_(std::move(targets)) {
    if (!targets_.post) {
        targets_.post = [](uint32_t window, uint32_t message) {
            platform::postWindowMessage(window, message, 0, 0);
        };
    }
}

SharedSection& EventDispatcher::shared() const {
    // An injected section takes precedence; otherwise the process-wide section is used.
    return targets_.shared ? *targets_.shared : sharedSection();
}

void EventDispatcher::dispatch(const EventRecord& parsed, EventClass eventClass) {
    switch (eventClass) {
        case EventClass::Warning:
            dispatchWarning(parsed);
            break;
        case EventClass::Object:
            dispatchObject(parsed);
            break;
        case EventClass::Log:
            dispatchLog(parsed);
            break;
    }
}

void EventDispatcher::dispatchWarning(const EventRecord& parsed) {
    object_ = parsed;
    warning_ = object_;
    if (active()) {
        if (targets_.writeWarningLog)
            targets_.writeWarningLog(warning_);
        // active() is read again before each later step, so protection switched off by another
        // thread while the log is written also stops the slot, the message and the callbacks.
        if (active() && warning_.Allowed == 0) {
            if (uint32_t window = shared().guiWindow(); window != 0) {
                shared().writeWarnSlot(warning_);
                targets_.post(window, WM_WARN_DATA);
            }
        }
    }
    if (FM_EventFunc callback = targets_.callbacks->warningEvent(); callback && active())
        callback(&warning_);
    if (FM_EventFunc callback = targets_.callbacks->objectEvent(); callback && active())
        callback(&object_);
}

void EventDispatcher::dispatchObject(const EventRecord& parsed) {
    object_ = parsed;
    if (FM_EventFunc callback = targets_.callbacks->objectEvent(); callback && active())
        callback(&object_);
}

void EventDispatcher::dispatchLog(const EventRecord& parsed) {
    if (!active())
        return;
    const uint32_t window = shared().guiWindow();
    if (window == 0)
        return;
    // A short look only: this thread must not wait long on another process.
    EventRecord held;
    // A failed or timed-out read counts as a different record, so the record is written anyway.
    // Only an exact repeat of what the slot holds is dropped and posts no second message.
    if (shared().readLogSlot(held, SharedSection::kWriterPatience) && sameLogRecord(held, parsed))
        return;
    shared().writeLogSlot(parsed);
    targets_.post(window, WM_LOG_DATA);
}

bool sameLogRecord(const EventRecord& a, const EventRecord& b) {
    // Comparing full widths with memcmp works because copyField zeroes each field past its text,
    // so equal texts give equal bytes.
    return a.Tag == b.Tag && a.Operation == b.Operation &&
           std::memcmp(a.Path, b.Path, sizeof(a.Path)) == 0 &&
           std::memcmp(a.Process, b.Process, sizeof(a.Process)) == 0 &&
           std::memcmp(a.ItemPrograms, b.ItemPrograms, sizeof(a.ItemPrograms)) == 0 &&
           std::memcmp(a.ItemName, b.ItemName, sizeof(a.ItemName)) == 0;
}

}  // namespace engine
