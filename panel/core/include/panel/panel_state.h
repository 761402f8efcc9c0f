// The panel-wide state: one instance for the whole control panel, owned by the application
// object and touched only on the user-interface thread.
#pragma once

namespace panel {

// What the tray toggle needs of the live anti-trojan page: its check box follows the switch.
class AntiTrojanView {
  public:
    virtual ~AntiTrojanView() = default;
    // Sets the page's protect-all value and shows it in the check box.
    virtual void SetProtectAll(bool on) = 0;
};

struct PanelState {
    // The protection service was last seen running. Starts set: until the run-status page has
    // polled, the tray menu treats the service as running.
    int serviceRunning = 1;
    // This user can start and stop the service (see ServiceControl::MayStartAndStop); polled with
    // the service's state.
    bool mayStartAndStop = true;
    // Executable protection is on.
    int exeProtection = 1;
    // The first-run question was answered Yes in this run of the program.
    bool firstRunAccepted = false;
    // The live anti-trojan page, or null.
    AntiTrojanView* antiTrojanPageRef = nullptr;
};

}  // namespace panel
