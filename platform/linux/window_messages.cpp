/*
 * Keeps a single process-wide callback to which postWindowMessage delivers messages, in place of a
 * window queue. setMessageReceiver swaps it under a mutex and returns the previous one, or an
 * empty one. A post copies the shared pointer under the lock, then calls the receiver on the
 * posting thread.
 */
#include "platform/window_messages.h"

#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex& receiverMutex() {
    // Allocated and never deleted, so the mutex stays usable for calls made during static
    // destruction.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Shared, so that a receiver being replaced is not destroyed while a post still runs it.
std::shared_ptr<MessageReceiver>& currentReceiver() {
    static auto* receiver = new std::shared_ptr<MessageReceiver>;
    return *receiver;
}

}  // namespace

MessageReceiver setMessageReceiver(MessageReceiver receiver) {
    auto next = receiver ? std::make_shared<MessageReceiver>(std::move(receiver)) : nullptr;
    std::lock_guard lock(receiverMutex());
    std::shared_ptr<MessageReceiver> previous = std::exchange(currentReceiver(), std::move(next));
    return previous ? *previous : MessageReceiver();
}

bool postWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<MessageReceiver> receiver;
    {
        std::lock_guard lock(receiverMutex());
        receiver = currentReceiver();
    }
    if (!receiver)
        return false;
    (*receiver)(window, message, wParam, lParam);
    return true;
}

}  // namespace platform
