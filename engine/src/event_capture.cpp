/*
 * Runs a polling thread that, until its stop event is set, waits one period, reads the monitor
 * device into the owned buffer, parses each whole entry into the single scratch record and hands
 * it to the dispatcher. start and requestStop serialise on the mutex, while the thread reports its
 * own end through running_. The stop event both ends the loop and, through the default poll wait,
 * cuts a wait short. A monitor device that cannot be opened sets it from inside the thread.
 */
#include "event_capture.h"

#include <algorithm>
#include <span>

namespace engine {
namespace {

DispatchTargets dispatchTargets(const Switches& switches, const Callbacks& callbacks,
                                SharedSection* shared, std::shared_ptr<WarningLog> log) {
    DispatchTargets targets;
    targets.switches = &switches;
    targets.callbacks = &callbacks;
    targets.shared = shared;
    // The writer is held by a shared_ptr inside the lambda, so the std::function stays copyable
    // and keeps the writer alive as long as the dispatcher holds it.
    targets.writeWarningLog = [log = std::move(log)](const EventRecord& record) {
        log->write(record);
    };
    return targets;
}

}  // namespace

EventCapture::EventCapture(DeviceSlot& monitor, const Switches& switches,
                           const Callbacks& callbacks, Options options)
    : monitor_(monitor),
      options_(std::move(options)),
      buffer_(new uint8_t[VESTRAL_EVENT_BUFFER_SIZE]),
      parser_(options_.timeOfDay ? options_.timeOfDay : platform::localTimeOfDay),
      dispatcher_(dispatchTargets(switches, callbacks, options_.shared,
                                  std::make_shared<WarningLog>(options_.warningLog))) {
    // This is set after options_ has been moved in. The default waits on stop_, so requestStop or
    // the destructor wakes the thread at once instead of after up to 40 ms.
    if (!options_.pollWait)
        options_.pollWait = [this](std::chrono::milliseconds period) { stop_.wait(period); };
}

EventCapture::~EventCapture() {
    // run watches only stop_, not the jthread's own stop token, so stop_ must be set before the
    // join, or the join could wait indefinitely.
    stop_.set();
    if (thread_.joinable())
        thread_.join();
}

void EventCapture::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
        if (running_ && !stop_.wait(std::chrono::milliseconds(0)))
            return;  // runs and was not told to stop
        if (thread_.get_id() == std::this_thread::get_id())
            return;  // a callback of the ending thread itself cannot wait for it
        thread_.join();
    }
    stop_.reset();
    // This is set before the thread exists, so running() is already true when start returns.
    running_ = true;
    thread_ = std::jthread([this] { run(); });
}

void EventCapture::requestStop() {
    std::lock_guard lock(mutex_);
    stop_.set();
}

bool EventCapture::running() const {
    return running_;
}

void EventCapture::run() {
    while (!stop_.wait(std::chrono::milliseconds(0))) {
        options_.pollWait(kPollPeriod);
        // Checked again after the wait, so a stop that arrives during the wait skips the device
        // read.
        if (stop_.wait(std::chrono::milliseconds(0)))
            break;
        if (!pollOnce())
            stop_.set();  // the monitor device is gone: monitoring stays off until a new start
    }
    running_ = false;
}

bool EventCapture::pollOnce() {
    std::shared_ptr<platform::DeviceHandle> handle = monitor_.acquire();
    if (!handle)
        return false;
    uint32_t count = 0;
    if (!handle->control(IOCTL_VESTRAL_READ_EVENTS, nullptr, 0, buffer_.get(),
                         VESTRAL_EVENT_BUFFER_SIZE, &count))
        return true;  // a failed read: the next poll tries again
    const std::span<const uint8_t> bytes(buffer_.get(),
                                         std::min<size_t>(count, VESTRAL_EVENT_BUFFER_SIZE));
    walkEventBuffer(bytes, [this](const EventEntryView& entry, size_t) {
        try {
            const EventClass eventClass = parser_.parse(entry, scratch_);
            dispatcher_.dispatch(scratch_, eventClass);
        } catch (...) {
            // Out of memory while writing the log: this event is lost, polling goes on.
        }
    });
    return true;
}

}  // namespace engine
