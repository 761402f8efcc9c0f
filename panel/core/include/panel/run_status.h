// What the run-status page shows and when it polls: the page's widgets only copy a
// RunStatusView onto the screen and arm their timer with these periods.
#pragma once

#include <chrono>

#include <QString>

#include "panel/panel_state.h"
#include "panel/service_control.h"

namespace panel {

inline constexpr std::chrono::milliseconds kFirstPoll{100};
inline constexpr std::chrono::milliseconds kRegularPoll{3000};
inline constexpr std::chrono::milliseconds kPollAfterButton{200};

struct RunStatusView {
    bool redLamp = true;    // icon 1022, the service is not running
    bool greenLamp = true;  // icon 1021, the service runs
    QString text;           // static 1018
    QString button;         // button 1019
    // Said under the button where this user cannot start or stop the service; the button is
    // then disabled.
    QString noControlNote;
    bool operator==(const RunStatusView&) const = default;
};

// Before the first poll: both lamps, one over the other, and the checking sentence.
RunStatusView initialRunStatus();
inline constexpr char kNoControlNote[] =
    "Only root can start or stop the protect service on this machine.";

// The view for a QueryProtectService result: 1 running, anything else stopped; with the note
// when the user may not start and stop the service.
RunStatusView runStatusFor(int queryResult, bool mayStartAndStop = true);

// One poll: queries the service, sets `serviceRunning` and `mayStartAndStop`, and returns what
// to show.
RunStatusView pollProtectService(ServiceControl& control, PanelState& state);

// The page's button: starts the service when `serviceRunning` is 0, stops it otherwise. It acts
// on the flag as last polled or set by the tray, not on a fresh query.
ServiceOutcome toggleProtectService(ServiceControl& control, const PanelState& state);

}  // namespace panel
