/*
 * Builds the countdown line of the warning dialog from a number of seconds.
 */
#include "prompt/countdown.h"

namespace corvantis::prompt {

QString countdownText(int seconds) {
    return QStringLiteral("The operation will be automatic denied after %1 seconds.").arg(seconds);
}

QString initialCountdownText() {
    return countdownText(20);
}

}  // namespace corvantis::prompt
