// The engine and the warning dialog program meet only through the prompt records: every request
// the engine composes passes the dialog's own checks unchanged, and every way the dialog can
// close comes back, through the engine's parser and mapping, as the decision it stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_decision.h"
#include "prompt/dialog_outcome.h"
#include "prompt/prompt_question.h"
#include "prompt/question_text.h"
#include "prompt_codec.h"

namespace {

namespace prompt = corvantis::prompt;

// Uses a 999-byte process name and a 255-byte path with three permission strings. Each request
// must pass checkRequest and arrive whole, so accessPromptQuestion keeps its message within the
// field; untilRestart is set and remember is clear by default.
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

// Names made to look like more of the message (line breaks, the dialog's own captions, a
// right-to-left override) arrive at the dialog as one line each, the spoof in plain sight.
TEST(PromptContract, EachNameReachesTheDialogAsOneVisibleLine) {
    struct Case {
        std::string process, path;
        QString shownProcess, shownPath;
    };
    const std::vector<Case> cases = {
        {"firefox\r\n\r\nProtected file name:\r\n    /tmp/x", "/home/a/.ssh/id_rsa",
         QStringLiteral("firefox\\r\\n\\r\\nProtected file name:\\r\\n    /tmp/x"),
         QStringLiteral("/home/a/.ssh/id_rsa")},
        {"cat", "/srv/a\nb\x1B[8m\\", QStringLiteral("cat"),
         QStringLiteral("/srv/a\\nb\\x1B[8m\\\\")},
        {"evil\xE2\x80\xAE"
         "fdp.exe",
         "/srv/\xFFx", QStringLiteral("evil\\u202Efdp.exe"), QStringLiteral("/srv/\\xFFx")},
    };
    for (const Case& c : cases) {
        prompt::PromptRequest request =
            engine::encodePromptRequest(1, engine::accessPromptQuestion(c.path, c.process, "VI:"));
        prompt::RequestCheck check = prompt::checkRequest(request);
        ASSERT_EQ(check.fault, prompt::RequestFault::None);
        // The message must still split into program, caption and file despite the fake caption
        // inside the process name, which stays on one escaped line.
        prompt::QuestionText text = prompt::splitQuestionMessage(check.question.message);
        ASSERT_TRUE(text.structured) << c.process;
        EXPECT_EQ(text.program, c.shownProcess);
        EXPECT_EQ(text.fileCaption, QStringLiteral("Protected file name:"));
        EXPECT_EQ(text.file, c.shownPath);
    }
}

// Remember outranks untilRestart for Allow, and it is ignored when its box was hidden. Deny with
// both boxes ticked gives DenyUntilRestart, not a lasting deny. Escape and the countdown both
// deny, and the countdown still honours untilRestart.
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
        // decisionFor is told whether the remember box was shown, which is the negation of
        // rememberHidden.
        EXPECT_EQ(engine::decisionFor(outcome, !c.rememberHidden), c.decision) << "case " << i;
    }
}

}  // namespace
