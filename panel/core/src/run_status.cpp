#include "panel/run_status.h"

namespace panel {

RunStatusView initialRunStatus() {
    return {true, true, QStringLiteral("Checking protect service status..."),
            QStringLiteral("&Start")};
}

RunStatusView runStatusFor(int queryResult) {
    if (queryResult == 1)
        return {false, true, QStringLiteral("Corvantis protect service is running."),
                QStringLiteral("Stop protect service")};
    return {true, false, QStringLiteral("Corvantis protect service is stopped."),
            QStringLiteral("Start protect service")};
}

RunStatusView pollProtectService(ServiceControl& control, PanelState& state) {
    const int result = control.QueryProtectService();
    state.serviceRunning = result == 1 ? 1 : 0;
    return runStatusFor(result);
}

ServiceOutcome toggleProtectService(ServiceControl& control, const PanelState& state) {
    return state.serviceRunning == 0 ? control.StartProtectService() : control.StopProtectService();
}

}  // namespace panel
