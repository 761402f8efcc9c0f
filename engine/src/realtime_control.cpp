#include "realtime_control.h"

#include "question_channel.h"

namespace engine {

RealtimeControl::~RealtimeControl() {
    shutdown();
}

int RealtimeControl::begin() {
    std::lock_guard lock(mutex_);
    if (thread_ && (thread_->stopRequested() || thread_->finished())) {
        // Winding down, or ended early after a failure: wait for the end and start anew.
        thread_->join();
        thread_.reset();
    }
    if (!requests_.acquire())
        return 0;
    withdrawQuestionEvent(requests_);
    if (thread_) {
        thread_->listenAgain();
        return 1;
    }
    thread_ = makeThread_ ? makeThread_() : nullptr;
    if (thread_ && !thread_->start())
        thread_.reset();
    return 1;
}

int RealtimeControl::end() {
    std::lock_guard lock(mutex_);
    if (!thread_)
        return withdrawQuestionEvent(requests_);
    // The thread's request handle is its own: it closes the handle as it ends, and the driver
    // withdraws the event with it. So the withdrawal goes on that handle while it is still open
    // (borrowed, it stays open until the request is done, then closes with the thread), and
    // never on a new connection that nobody would close. A handle already closed has taken the
    // event with it.
    int withdrawn = 1;
    if (std::shared_ptr<platform::DeviceHandle> handle = requests_.current())
        withdrawn = withdrawQuestionEvent(*handle);
    thread_->requestStop();
    return withdrawn;
}

void* RealtimeControl::setControlProc(void* procedure) {
    controlProc_ = procedure;
    return procedure;
}

bool RealtimeControl::threadRunning() const {
    std::lock_guard lock(mutex_);
    return thread_ && !thread_->finished();
}

void RealtimeControl::shutdown() {
    std::lock_guard lock(mutex_);
    if (thread_) {
        thread_->requestStop();
        thread_->join();
        thread_.reset();
    }
}

}  // namespace engine
