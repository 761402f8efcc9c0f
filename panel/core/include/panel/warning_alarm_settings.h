// The values of the warning-alarm page and their reading (Reset) and writing (Apply).
#pragma once

#include <QString>

#include "panel/settings_change.h"

namespace panel {

struct WarningAlarmValues {
    QString alertMode = QStringLiteral("YES");  // "DataAlert": "YES" asks, anything else denies
    QString logFolder;                          // "LogPath"
    bool mailWarnings = false;                  // "MailLog"
    QString mailAddress;                        // "MailAddr"
    QString password;                           // "MailPass"
    QString smtpServer;                         // "MailServer"
    QString userName;                           // "MailUser"
    QString mailPort;                           // "MailPort": empty for the default
    QString mailSecurity;                       // "MailSecurity": empty for AUTO
    QString mailCAFile;                         // "MailCAFile"
    int alertChoice = -1;                       // radio group: 0 ask, 1 deny, -1 none
};

// "WarnLog/" under the program directory.
QString defaultLogFolder();

// Reset: the values as stored. "DataAlert" is taken as read; the radio shows asking only for
// exactly "YES". An empty "LogPath" gives the default folder, which is created (a failure is
// ignored) but not written to the file.
WarningAlarmValues readWarningAlarm();

// The values the security box offers for "MailSecurity", the first (AUTO) for an empty one.
inline constexpr const char* kMailSecurityModes[] = {"AUTO", "STARTTLS", "TLS", "NONE"};

// Apply: writes DataAlert, LogPath, MailAddr, MailServer, MailUser, MailPass, MailLog, MailPort,
// MailSecurity and MailCAFile in this order and sets the engine's pop-ups-hidden flag (0 for
// exactly "YES", 1 otherwise). Stops at the first key that cannot be written; nothing is written
// when the user may not change settings.
ChangeResult writeWarningAlarm(const WarningAlarmValues& values, bool mayChange,
                               EngineSwitches& engine);

}  // namespace panel
