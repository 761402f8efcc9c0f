/*
 * Chooses the tray tooltip and builds the tray menu from the panel state. trayLook gives its own
 * tip and a true flag when the agent is reported missing. trayMenuEntries lists every command with
 * separators, then drops either Start or Stop and sets the check on the protect-executables entry.
 */
#include "panel/tray_menu.h"

#include "platform/desktop_session.h"

namespace panel {

TrayLook trayLook(bool tipVisited, const std::optional<std::string>& agentPresence) {
    // An empty optional never equals kAgentMissing, so an unknown presence shows the normal tips.
    if (agentPresence == platform::kAgentMissing)
        return {QString::fromLatin1(kTrayTipNoAgent), true};
    return {QString::fromLatin1(tipVisited ? kTrayTipVisited : kTrayTip), false};
}

std::vector<TrayMenuEntry> trayMenuEntries(const PanelState& state) {
    std::vector<TrayMenuEntry> entries{
        {kTrayStart, QStringLiteral("Start protect service")},
        {kTrayStop, QStringLiteral("Stop protect service")},
        {},
        {kTrayProtectExecutables, QStringLiteral("Protect executable files"), true, false},
        {},
        {kTrayOpen, QStringLiteral("Open Corvantis")},
        {},
        {kTrayExit, QStringLiteral("Exit")},
    };
    // Exactly 1 removes Start and keeps Stop; any other value removes Stop, so a state of 0 or
    // unknown offers Start.
    const int removed = state.serviceRunning == 1 ? kTrayStart : kTrayStop;
    std::erase_if(entries, [removed](const TrayMenuEntry& e) { return e.command == removed; });
    for (TrayMenuEntry& entry : entries) {
        // Checked for any nonzero exeProtection.
        if (entry.command == kTrayProtectExecutables)
            entry.checked = state.exeProtection != 0;
    }
    return entries;
}

}  // namespace panel
