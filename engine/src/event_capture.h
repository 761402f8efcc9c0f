// The event capture thread: every 40 ms it reads the monitor device once, walks the entries of
// the read, turns each into an EventRecord and dispatches it (warning log, warning slot and
// window message, callbacks).
//
// Owns: the thread (std::jthread), its stop event, the 262135-byte event buffer, the parser with
// its time text, the dispatcher with its two records, and the warning log writer. Borrows from
// its Engine the monitor handle, the switches and the callbacks, which outlive it. The buffer,
// the parser and the records are touched by the thread only; start and stop come from the
// client's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "callbacks.h"
#include "device_slot.h"
#include "event_dispatch.h"
#include "event_parser.h"
#include "platform/event.h"
#include "switches.h"
#include "warning_log.h"

namespace engine {

inline constexpr std::chrono::milliseconds kPollPeriod{40};

class EventCapture {
  public:
    struct Options {
        // Waits between two polls. Null: the period on the stop event, so a stop ends it early.
        std::function<void(std::chrono::milliseconds)> pollWait;
        // The local time of an event's time stamp. Null: the system's.
        EventParser::TimeOfDaySource timeOfDay;
        WarningLog::Options warningLog;
        // Null: the process's shared section.
        SharedSection* shared = nullptr;
    };

    EventCapture(DeviceSlot& monitor, const Switches& switches, const Callbacks& callbacks,
                 Options options);
    // Stops the thread and waits for it.
    ~EventCapture();
    EventCapture(const EventCapture&) = delete;
    EventCapture& operator=(const EventCapture&) = delete;

    // Starts the thread unless one runs. A thread that was told to stop but has not ended yet is
    // waited for and replaced, so a start right after a stop always leaves a thread running.
    void start();
    // Tells the thread to stop; it ends after at most the poll in progress. Does not wait.
    void requestStop();
    // Whether a thread runs (started, not yet ended).
    bool running() const;

    // One poll: reads the monitor device and dispatches every whole entry. False when the
    // monitor device could not be opened (the thread then ends).
    bool pollOnce();

  private:
    void run();

    DeviceSlot& monitor_;
    Options options_;
    std::unique_ptr<uint8_t[]> buffer_;
    EventParser parser_;
    EventDispatcher dispatcher_;
    EventRecord scratch_{};

    mutable std::mutex mutex_;  // start and stop
    platform::Event stop_{platform::Event::Reset::Manual};
    std::atomic<bool> running_{false};
    std::jthread thread_;
};

}  // namespace engine
