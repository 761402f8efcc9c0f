// Changing the stored settings: who may, and what the panel says when a change did not happen.
// Writing Corvantis.ini and switching executable protection are for root and the members of
// group "corvantis"; everyone else sees the settings read-only.
#pragma once

#include <QString>

#include "panel/engine_switches.h"
#include "panel/panel_state.h"

namespace panel {

inline constexpr char kSettingsGroup[] = "corvantis";

// Whether this process may change the settings (root or a member of group "corvantis").
bool userMayChangeSettings();

struct ChangeResult {
    bool done = false;
    QString message;  // why not, when !done
};

QString notPermittedText();

// Whether this process can read the stored settings (a missing file counts as readable: the
// defaults are then the settings). A user outside the group cannot read a file of mode 0660.
bool settingsReadable();
// What the settings pages show instead of the settings when they cannot be read.
QString membersOnlyText();
// The configuration file could not be written.
QString writeFailedText();

// Switches executable protection (anti-trojan Apply and the tray toggle): writes "TjDfd",
// sets `exeProtection`, shows the value on the live anti-trojan page and passes it to the engine,
// whose result is not used. Nothing changes when the user may not change settings or the file
// cannot be written.
ChangeResult switchExeProtection(bool on, bool mayChange, PanelState& state,
                                 EngineSwitches& engine);

// Executable protection as stored: "TjDfd", upper-cased and trimmed, is not "NO".
bool readExeProtection();

}  // namespace panel
