// The dialog's logic without widgets: how it closed becomes an answer, the countdown's texts,
// and the layout's conversion from dialog units to pixels.
#include <gtest/gtest.h>

#include "prompt/countdown.h"
#include "prompt/dialog_outcome.h"
#include "prompt/dialog_template.h"

using namespace corvantis::prompt;

// answerFor turns how the dialog closed into a result: only AllowButton gives kPromptAllow, while
// Escape and the countdown deny just as the Deny button does. untilRestart passes through
// unchanged. remember is reported as 0 whenever the box was hidden, even if it was ticked, as the
// third and last rows show.
TEST(DialogOutcomeTest, OnlyTheAllowButtonAllowsAndAHiddenRememberBoxIsNeverReported) {
    struct Case {
        DialogClose how;
        bool untilRestart, remember, rememberHidden;
        uint32_t result;
        uint8_t untilOut, rememberOut;
    };
    const Case cases[] = {
        {DialogClose::AllowButton, true, false, false, kPromptAllow, 1, 0},
        {DialogClose::AllowButton, false, true, false, kPromptAllow, 0, 1},
        {DialogClose::AllowButton, true, true, true, kPromptAllow, 1, 0},
        {DialogClose::DenyButton, false, true, false, kPromptDeny, 0, 1},
        {DialogClose::Escape, true, false, false, kPromptDeny, 1, 0},
        {DialogClose::Countdown, true, false, false, kPromptDeny, 1, 0},
        {DialogClose::Countdown, false, true, true, kPromptDeny, 0, 0},
    };
    for (const Case& c : cases) {
        PromptAnswer answer =
            answerFor(77, DialogOutcome{c.how, c.untilRestart, c.remember}, c.rememberHidden);
        SCOPED_TRACE(static_cast<int>(c.how));
        EXPECT_EQ(answer.magic, kPromptAnswerMagic);
        EXPECT_EQ(answer.version, kPromptProtocolVersion);
        EXPECT_EQ(answer.sequence, 77u);
        EXPECT_EQ(answer.result, c.result);
        EXPECT_EQ(answer.untilRestart, c.untilOut);
        EXPECT_EQ(answer.remember, c.rememberOut);
        // Both reserved bytes must be zero, checked together with one OR.
        EXPECT_EQ(answer.reserved[0] | answer.reserved[1], 0);
    }
}

// The first text shows 20 seconds, yet tick 1 already reads 29. Each tick below kCountdownTicks
// returns false and shows 30 minus the tick count, and the last tick returns true with zero
// seconds left.
TEST(CountdownTest, ShowsTwentyFirstThenCountsDownFromTwentyNineAndEndsAtTheThirtiethTick) {
    EXPECT_EQ(initialCountdownText(),
              QStringLiteral("The operation will be automatic denied after 20 seconds."));
    Countdown countdown;
    for (int tick = 1; tick < kCountdownTicks; ++tick) {
        ASSERT_FALSE(countdown.tick()) << "tick " << tick;
        ASSERT_EQ(countdown.text(),
                  QStringLiteral("The operation will be automatic denied after %1 seconds.")
                      .arg(30 - tick));
    }
    EXPECT_TRUE(countdown.tick());
    EXPECT_EQ(countdown.secondsLeft(), 0);
    EXPECT_EQ(countdown.text(),
              QStringLiteral("The operation will be automatic denied after 0 seconds."));
}

// fromFont spreads its first argument over 52 characters: 322 / 52 ≈ 6.2 gives baseX 6, and 385 /
// 52 ≈ 7.4 gives 7. A horizontal unit is baseX / 4 pixels and a vertical unit is baseY / 8.
TEST(DialogUnitsTest, ConvertsEachEdgeWithTheFontsBaseUnits) {
    // A font 6 pixels wide on average and 13 high: one and a half pixels a horizontal unit.
    DialogUnits units = DialogUnits::fromFont(6 * 52 + 10, 13);
    EXPECT_EQ(units.baseX, 6);
    EXPECT_EQ(units.baseY, 13);
    EXPECT_EQ(units.toPixels(kDialogSizeUnits), QSize(572, 215));
    // The Allow button (131, 102, 50, 14): edges 196.5 -> 197, 271.5 -> 272, 165.75 -> 166,
    // 188.5 -> 189.
    EXPECT_EQ(units.toPixels(QRect(131, 102, 50, 14)), QRect(197, 166, 75, 23));

    DialogUnits larger = DialogUnits::fromFont(385, 14);  // a 9 pt sans serif
    EXPECT_EQ(larger.baseX, 7);
    EXPECT_EQ(larger.toPixels(kDialogSizeUnits), QSize(667, 231));
    // Eight vertical units are exactly one line of text.
    EXPECT_EQ(larger.toPixels(QRect(9, 121, 361, 8)).height(), 14);

    // Even a zero-sized font yields base units of at least one pixel, so no later conversion
    // collapses every size to zero.
    DialogUnits degenerate = DialogUnits::fromFont(0, 0);
    EXPECT_GE(degenerate.baseX, 1);
    EXPECT_GE(degenerate.baseY, 1);
}

// Every template control must fit inside the dialog's own unit rectangle, and the remember box
// must end above where the until-restart box begins.
TEST(DialogTemplateTest, ControlsStayInsideTheDialogAndTheRememberBoxAboveTheOther) {
    const QRect dialog(QPoint(0, 0), kDialogSizeUnits);
    QRect remember, untilRestart;
    for (const TemplateControl& control : kWarningTemplate) {
        EXPECT_TRUE(dialog.contains(control.units)) << control.id;
        if (control.id == kIdRemember)
            remember = control.units;
        if (control.id == kIdUntilRestart)
            untilRestart = control.units;
    }
    EXPECT_LT(remember.bottom(), untilRestart.top());
}
