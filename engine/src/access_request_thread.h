// The access-request thread: waits for the driver's question event, fetches each question,
// decides (DenyOnce while pop-ups are hidden, else the warning dialog), replies, and has the
// follow-up or the table write-back done after it.
//
// Owns the thread, its stop event, the question event, the question buffer, the question channel
// (on the request handle) and the prompt. Borrows the scheduler, which must outlive it; the
// pop-ups-hidden source, the write-back and the debug output come in as functions. Follow-ups and
// write-backs are scheduled rather than slept on, so the next question is fetched at once; the
// thread lets them all run before it closes the request handle.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "access_prompt.h"
#include "access_request_times.h"
#include "delayed_tasks.h"
#include "platform/shareable_event.h"
#include "platform/stop_event.h"
#include "question_channel.h"

namespace engine {

struct AccessRequestParts {
    std::shared_ptr<QuestionChannel> channel;
    std::shared_ptr<AccessPrompt> prompt;  // none: every question is denied as undisplayable
    Scheduler* scheduler = nullptr;        // outlives the thread
    std::function<bool()> popupsHidden;    // read once per question; none counts as hidden
    std::function<void()> writeBack;       // the table write-back
    std::function<void(std::string_view text)> debug;  // the system debug output
    AccessRequestTimes times;
};

class AccessRequestThread {
  public:
    // The thread's object with its stop event and question event made, not yet started. Null
    // when either cannot be made. Both exist before the thread runs, so a stop request that comes
    // right after the start is never lost, and the event can be handed over again at any time.
    static std::unique_ptr<AccessRequestThread> create(AccessRequestParts parts);
    ~AccessRequestThread();
    AccessRequestThread(const AccessRequestThread&) = delete;
    AccessRequestThread& operator=(const AccessRequestThread&) = delete;

    // Starts the thread. False when it could not be started.
    bool start();
    // Signals the stop event; the thread ends after its current wait or question.
    void requestStop();
    bool stopRequested() const { return stop_.isSet(); }
    // True once the thread has released everything (or never started).
    bool finished() const { return finished_; }
    // Waits for the thread to end.
    void join();
    // Hands the question event over once more (after the driver was told to forget it while
    // this thread runs). True when the driver took it.
    bool listenAgain();

  private:
    AccessRequestThread(AccessRequestParts parts, platform::StopEvent stop,
                        platform::ShareableEvent questionEvent)
        : parts_(std::move(parts)),
          stop_(std::move(stop)),
          questionEvent_(std::move(questionEvent)) {}
    void run();
    void loop(AccessQuestion& question);
    // One question: false when the reply failed and the thread must end.
    bool handle(AccessQuestion& question);
    // handle, with an error on the way taken as answered (DenyOnce) and the loop going on.
    bool handleGuarded(AccessQuestion& question);
    void debug(std::string_view text) const;

    const AccessRequestParts parts_;
    platform::StopEvent stop_;
    platform::ShareableEvent questionEvent_;
    std::thread thread_;
    std::atomic<bool> finished_{true};
};

}  // namespace engine
