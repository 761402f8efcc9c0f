// Messages to a GUI window. A window handle is an opaque 32-bit value that a GUI client hands to
// the engine; posting to it calls the receiver that this process registered (a GUI client
// registers one), on the posting thread. With no receiver registered nothing happens.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using WindowHandle = uint32_t;

// Must return promptly: it runs on the thread that posts (the engine's event thread).
using MessageReceiver =
    std::function<void(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// Registers the receiver (null removes it) and returns the one it replaces.
MessageReceiver setMessageReceiver(MessageReceiver receiver);

// Hands the message to the receiver. True when one took it.
bool postWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform
