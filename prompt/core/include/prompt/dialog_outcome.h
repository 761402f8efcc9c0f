// How the warning dialog closed, and the PromptAnswer that reports it to the engine.
#pragma once

#include <cstdint>

#include "prompt/prompt_message.h"

namespace corvantis::prompt {

enum class DialogClose {
    AllowButton,  // a click on Allow, or Enter (the default button)
    DenyButton,   // a click on Deny
    Escape,       // Escape, or the window system's close request
    Countdown,    // nobody answered within the countdown
};

struct DialogOutcome {
    DialogClose how = DialogClose::Countdown;
    bool untilRestart = false;  // "Apply until system restart" as the dialog closed
    bool remember = false;      // "Remeber and always allow" as the dialog closed
};

// The answer to the request `sequence`: Allow only for the Allow button, Deny for every other
// way of closing; the boxes as they stood. A hidden remember box reports cleared whatever it
// held, so an executable-file question can never come back as "always allow".
PromptAnswer answerFor(uint32_t sequence, const DialogOutcome& outcome, bool rememberHidden);

}  // namespace corvantis::prompt
