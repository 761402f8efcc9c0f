// The engine and the warning dialog program meet only through the prompt records: every request
// the engine composes passes the dialog's own checks unchanged, and every way the dialog can
// close comes back, through the engine's parser and mapping, as the decision it stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_decision.h"
#include "prompt/dialog_outcome.h"
#include "prompt/prompt_question.h"
#include "prompt_codec.h"

namespace {

namespace prompt = corvantis::prompt;

TEST(PromptContract, TheDialogAcceptsEveryRequestTheEngineComposes) {
    const std::string longProcess(999, 'p');
    const std::string longPath(255, 'f');
    for (const std::string& permitted : {std::string("VI:"), std::string(""), std::string("   ")}) {
        engine::PromptQuestion question =
            engine::accessPromptQuestion(longPath, longProcess, permitted);
        prompt::PromptRequest request = engine::encodePromptRequest(41, question);
        prompt::RequestCheck check = prompt::checkRequest(request);
        ASSERT_EQ(check.fault, prompt::RequestFault::None) << prompt::requestFaultText(check.fault);
        EXPECT_EQ(check.question.sequence, 41u);
        EXPECT_EQ(check.question.message.toStdString(), question.message) << "nothing cut";
        EXPECT_EQ(check.question.hideRemember, question.hideRemember);
        EXPECT_TRUE(check.question.untilRestart);
        EXPECT_FALSE(check.question.remember);
    }
}

TEST(PromptContract, EveryWayTheDialogClosesMapsToItsDecision) {
    struct Case {
        prompt::DialogClose how;
        bool untilRestart, remember, rememberHidden;
        AccessDecision decision;
    };
    using prompt::DialogClose;
    const std::vector<Case> cases = {
        {DialogClose::AllowButton, true, false, false, AllowUntilRestart},
        {DialogClose::AllowButton, false, false, false, AllowOnce},
        {DialogClose::AllowButton, false, true, false, AllowAlways},
        {DialogClose::AllowButton, true, true, false, AllowAlways},
        {DialogClose::AllowButton, false, true, true, AllowOnce},
        {DialogClose::DenyButton, true, true, false, DenyUntilRestart},
        {DialogClose::DenyButton, false, false, false, DenyOnce},
        {DialogClose::Escape, false, true, false, DenyOnce},
        {DialogClose::Countdown, true, false, false, DenyUntilRestart},
        {DialogClose::Countdown, false, false, true, DenyOnce},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        prompt::PromptAnswer answer =
            prompt::answerFor(7, {c.how, c.untilRestart, c.remember}, c.rememberHidden);
        auto outcome = engine::parsePromptAnswer(&answer, sizeof(answer), 7);
        ASSERT_TRUE(outcome) << "case " << i;
        EXPECT_EQ(engine::decisionFor(outcome, !c.rememberHidden), c.decision) << "case " << i;
    }
}

}  // namespace
