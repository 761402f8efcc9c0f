/*
 * Turns a query of the protect service into the RunStatusView that the status page shows, adding a
 * note when the user may not start or stop it. pollProtectService records the query result and the
 * permission in PanelState. toggleProtectService later picks start or stop from that record.
 */
#include "panel/run_status.h"

namespace panel {

RunStatusView initialRunStatus() {
    return {true,
            true,
            QStringLiteral("Checking protect service status..."),
            QStringLiteral("&Start"),
            {}};
}

// Only 1 counts as running; 0, and -1 for an unknown state, both show stopped.
RunStatusView runStatusFor(int queryResult, bool mayStartAndStop) {
    RunStatusView view =
        queryResult == 1 ? RunStatusView{false,
                                         true,
                                         QStringLiteral("Corvantis protect service is running."),
                                         QStringLiteral("Stop protect service"),
                                         {}}
                         : RunStatusView{true,
                                         false,
                                         QStringLiteral("Corvantis protect service is stopped."),
                                         QStringLiteral("Start protect service"),
                                         {}};
    if (!mayStartAndStop)
        view.noControlNote = QString::fromLatin1(kNoControlNote);
    return view;
}

RunStatusView pollProtectService(ServiceControl& control, PanelState& state) {
    const int result = control.QueryProtectService();
    // Stored as 1 or 0, so an unknown state (-1) is recorded as not running and a later toggle
    // will try to start.
    state.serviceRunning = result == 1 ? 1 : 0;
    state.mayStartAndStop = control.MayStartAndStop();
    return runStatusFor(result, state.mayStartAndStop);
}

ServiceOutcome toggleProtectService(ServiceControl& control, const PanelState& state) {
    // Starts whenever the last poll did not find the service running.
    return state.serviceRunning == 0 ? control.StartProtectService() : control.StopProtectService();
}

}  // namespace panel
