/*
 * Turns how the warning dialog closed into the PromptAnswer record that goes back to the engine
 * for one question.
 */
#include "prompt/dialog_outcome.h"

namespace corvantis::prompt {

PromptAnswer answerFor(uint32_t sequence, const DialogOutcome& outcome, bool rememberHidden) {
    PromptAnswer answer{};
    answer.magic = kPromptAnswerMagic;
    answer.version = kPromptProtocolVersion;
    answer.sequence = sequence;
    // Only the Allow button yields kPromptAllow; any other close, the countdown included, is a
    // Deny.
    answer.result = outcome.how == DialogClose::AllowButton ? kPromptAllow : kPromptDeny;
    answer.untilRestart = outcome.untilRestart ? 1 : 0;
    // A remember box that the question hid is reported unticked, whatever its state.
    answer.remember = outcome.remember && !rememberHidden ? 1 : 0;
    return answer;
}

}  // namespace corvantis::prompt
