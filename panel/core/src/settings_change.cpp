/*
 * Decides whether the user may change Corvantis settings: root, or a member of kSettingsGroup. It
 * supplies the texts shown when a change is refused, the file is unreadable or a save fails. It
 * applies the executable-protection switch by saving it to the file first, then passing it to the
 * panel state, the anti-trojan page and the engine.
 */
#include "panel/settings_change.h"

#include <QFileInfo>

#include "config/config_file.h"
#include "panel/advanced_settings.h"
#include "platform/user_groups.h"

namespace panel {

bool userMayChangeSettings() {
    return platform::runsAsRoot() || platform::userInGroup(kSettingsGroup);
}

QString notPermittedText() {
    return QStringLiteral(
               "You may look at these settings but not change them: only members of the group "
               "\"%1\" may change Corvantis settings.")
        .arg(kSettingsGroup);
}

bool settingsReadable() {
    const QFileInfo file(QString::fromStdString(config::configFilePath()));
    // A file that does not exist counts as readable, so a missing configuration does not block the
    // page.
    return !file.exists() || file.isReadable();
}

QString membersOnlyText() {
    return QStringLiteral(
               "The Corvantis settings can be viewed only by the members of the group \"%1\".\n\n"
               "An administrator can add you (usermod -aG %1 NAME); log in again afterwards.")
        .arg(kSettingsGroup);
}

QString writeFailedText() {
    return QStringLiteral("The settings could not be saved in %1.")
        .arg(QString::fromStdString(config::configFilePath()));
}

ChangeResult switchExeProtection(bool on, bool mayChange, PanelState& state,
                                 EngineSwitches& engine) {
    if (!mayChange)
        return {false, notPermittedText()};
    // The file is written first; when that fails, the state, the page and the engine keep their
    // old setting.
    if (!WriteAdvancedValue("TjDfd", on ? "YES" : "NO"))
        return {false, writeFailedText()};
    state.exeProtection = on ? 1 : 0;
    if (state.antiTrojanPageRef)
        state.antiTrojanPageRef->SetProtectAll(on);
    // The engine's return value is not checked; success is reported once the file holds the value.
    engine.setExeDfd(on ? 1 : 0);
    return {true, {}};
}

bool readExeProtection() {
    // Any value other than NO, including an empty or absent one, means on.
    return normalizedSwitch(ReadAdvancedValue("TjDfd")) != "NO";
}

}  // namespace panel
