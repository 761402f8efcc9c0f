// The real-time control channel: FM_RTBeginControl, FM_RTEndControl and FM_RTSetCBControlProc.
// Begin opens the request handle, withdraws any question event the driver holds from an earlier
// run and starts the access-request thread; End withdraws the event on the thread's own handle
// (or not at all when the thread has closed it already) and signals the thread to stop.
//
// Owns the access-request thread object; borrows the request handle's slot. One lock keeps
// Begin, End and the engine's end apart. A Begin that finds the previous thread winding down
// (stopped but not yet ended, e.g. still answering the question in hand) waits for it, so that
// its closing of the request handle cannot take the new thread's question event away, and then
// starts a new one: there is never a stretch with a thread that nobody will wake.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "access_request_thread.h"
#include "device_slot.h"

namespace engine {

class RealtimeControl {
  public:
    // Makes a new access-request thread object (not started); null when it cannot.
    using ThreadFactory = std::function<std::unique_ptr<AccessRequestThread>()>;

    RealtimeControl(DeviceSlot& requests, ThreadFactory makeThread)
        : requests_(requests), makeThread_(std::move(makeThread)) {}
    // Stops a running thread and waits for it.
    ~RealtimeControl();
    RealtimeControl(const RealtimeControl&) = delete;
    RealtimeControl& operator=(const RealtimeControl&) = delete;

    // FM_RTBeginControl: 1 when the channel is open (also when the thread already runs), 0 when
    // the control device cannot be opened. Whether the thread could be started is not reported.
    // When the thread already runs, the withdrawal is followed by handing its question event over
    // again, so the driver keeps asking the thread that is there.
    int begin();
    // FM_RTEndControl: withdraws the question event and signals the thread to stop (without
    // waiting for it). With a thread, the withdrawal goes on its request handle while it is
    // open; a handle the thread has closed already took the event with it (non-zero). Without
    // one, the request handle is opened as needed. Non-zero when the event is withdrawn, 0
    // when the driver refused or could not be reached.
    int end();
    // FM_RTSetCBControlProc: stores the pointer (nothing calls it) and returns it.
    void* setControlProc(void* procedure);
    void* controlProc() const { return controlProc_; }

    // Whether an access-request thread is running (started and not yet ended).
    bool threadRunning() const;
    // Stops the thread and waits for it (the engine's end, and tests).
    void shutdown();

  private:
    DeviceSlot& requests_;
    const ThreadFactory makeThread_;
    mutable std::mutex mutex_;
    std::unique_ptr<AccessRequestThread> thread_;
    std::atomic<void*> controlProc_{nullptr};
};

}  // namespace engine
