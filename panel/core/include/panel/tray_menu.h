// The tray menu's content and the effect of its commands on the panel-wide state. The widgets
// build a menu from trayMenuEntries() each time it opens and route the chosen command back.
#pragma once

#include <vector>

#include <QString>

#include "panel/panel_state.h"

namespace panel {

enum TrayCommand : int {
    kTrayStart = 32771,
    kTrayStop = 32772,
    kTrayProtectExecutables = 32773,
    kTrayExit = 32774,
    kTrayOpen = 32777,
};

inline constexpr char kTrayTip[] = "Corvantis";
// The tooltip once the user has first reached the icon.
inline constexpr char kTrayTipVisited[] = "Corvantis Duveravav";

struct TrayMenuEntry {
    int command = 0;  // 0 for a separator
    QString text;
    bool checkable = false;
    bool checked = false;
    bool operator==(const TrayMenuEntry&) const = default;
};

// The menu as it opens now: Stop while the service runs and Start otherwise, the check mark of
// "Protect executable files" following `exeProtection`.
std::vector<TrayMenuEntry> trayMenuEntries(const PanelState& state);

}  // namespace panel
