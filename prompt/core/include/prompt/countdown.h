// The warning dialog's countdown: 30 ticks, one a second, then the dialog closes as Deny. The
// line under the buttons first shows the fixed "20 seconds" sentence of the dialog's layout and
// from the first tick on the seconds actually left (29, 28, ...).
#pragma once

#include <QString>

namespace corvantis::prompt {

inline constexpr int kCountdownTicks = 30;

// "The operation will be automatic denied after <seconds> seconds."
QString countdownText(int seconds);
// What the line shows before the first tick.
QString initialCountdownText();

class Countdown {
  public:
    // One tick: a second less. True when the time is up (the dialog closes as Deny).
    bool tick() {
        --secondsLeft_;
        return secondsLeft_ <= 0;
    }
    int secondsLeft() const { return secondsLeft_; }
    QString text() const { return countdownText(secondsLeft_); }

  private:
    int secondsLeft_ = kCountdownTicks;
};

}  // namespace corvantis::prompt
