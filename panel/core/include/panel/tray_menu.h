// The tray menu's content and the effect of its commands on the panel-wide state. The widgets
// build a menu from trayMenuEntries() each time it opens and route the chosen command back.
#pragma once

#include <optional>
#include <string>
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

// The tooltip while the engine would ask but no warning dialog (prompt agent) is connected to it:
// questions are then refused, each once, without a dialog.
inline constexpr char kTrayTipNoAgent[] =
    "Corvantis: no warning dialog is connected, so programs that need your permission are "
    "refused without asking (is \"cvprompt --agent\" running in your session?)";

// What the tray icon shows: its tooltip, and whether it wears the warning sign.
struct TrayLook {
    QString tip;
    bool warning = false;
    bool operator==(const TrayLook&) const = default;
};

// The look for the engine's word on its prompt agent (the presence file beside the prompt
// socket; empty when there is none, as when the service is not running): the warning only while
// the engine would ask and nobody is there to answer.
TrayLook trayLook(bool tipVisited, const std::optional<std::string>& agentPresence);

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
