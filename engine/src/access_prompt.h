// What the warning dialog is asked and what it answers, whoever shows it: the prompt agent in the
// user's desktop session, a dialog program the engine starts itself, or a test's stand-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// One question as the dialog shows it.
struct PromptQuestion {
    std::string message;        // the composed text of the message line
    bool hideRemember = false;  // hide "Remeber and always allow" (executable-file questions)
    bool untilRestart = true;   // initial state of "Apply until system restart"
    bool remember = false;      // initial state of "Remeber and always allow"
    // Who attempts the access, shown beside the message: the process (0 unknown), its real
    // user and that user's name (empty when the system knows none).
    uint32_t processId = 0;
    uint32_t userId = 0;
    std::string userName;
};

// How the dialog closed, and the two boxes at that moment.
struct PromptOutcome {
    bool allowed = false;  // Allow (or Enter); false for Deny, Escape and the countdown
    bool untilRestart = false;
    bool remember = false;
    // Nobody could be asked (no prompt agent, no display): a Deny with the boxes cleared, so that
    // the next attempt asks again.
    bool nobodyAsked = false;

    static PromptOutcome nobodyToAsk() { return PromptOutcome{false, false, false, true}; }
};

class AccessPrompt {
  public:
    virtual ~AccessPrompt() = default;
    // Shows the question and waits for the answer. Empty when a dialog could not be shown or it
    // gave no valid answer in time ("a dialog that cannot be created"); nobodyToAsk() when there
    // was no one to show it to. Never throws.
    virtual std::optional<PromptOutcome> ask(const PromptQuestion& question) = 0;
};

}  // namespace engine
