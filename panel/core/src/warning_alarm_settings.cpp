/*
 * Loads and saves the warning and alarm settings kept in the advanced section: the alert mode, the
 * log folder and the mail settings. Reading fills in a default log folder. Writing stores the keys
 * in a fixed order and then tells the engine whether to hide its popup.
 */
#include "panel/warning_alarm_settings.h"

#include <utility>

#include <QDir>

#include "panel/advanced_settings.h"
#include "platform/program_dir.h"

namespace panel {

QString defaultLogFolder() {
    return QString::fromStdString(platform::programDirectory()) + QStringLiteral("WarnLog/");
}

WarningAlarmValues readWarningAlarm() {
    WarningAlarmValues values;
    values.alertMode = ReadAdvancedValue("DataAlert");
    // Choice 0 only for exactly "YES" as read; unlike MailLog, DataAlert is not normalized, so
    // "yes" selects 1.
    values.alertChoice = values.alertMode == "YES" ? 0 : 1;
    values.logFolder = ReadAdvancedValue("LogPath");
    // An empty LogPath falls back to WarnLog/ in the program directory, which is created on each
    // read that finds no path.
    if (values.logFolder.isEmpty()) {
        values.logFolder = defaultLogFolder();
        QDir().mkpath(values.logFolder);
    }
    values.mailAddress = ReadAdvancedValue("MailAddr");
    values.smtpServer = ReadAdvancedValue("MailServer");
    values.userName = ReadAdvancedValue("MailUser");
    values.password = ReadAdvancedValue("MailPass");
    values.mailWarnings = normalizedSwitch(ReadAdvancedValue("MailLog")) == "YES";
    values.mailPort = ReadAdvancedValue("MailPort");
    values.mailSecurity = ReadAdvancedValue("MailSecurity");
    values.mailCAFile = ReadAdvancedValue("MailCAFile");
    return values;
}

ChangeResult writeWarningAlarm(const WarningAlarmValues& values, bool mayChange,
                               EngineSwitches& engine) {
    if (!mayChange)
        return {false, notPermittedText()};
    // Saved one key at a time; a failure stops at that key, leaving the earlier keys saved and the
    // engine untouched.
    const std::pair<const char*, QString> keys[] = {
        {"DataAlert", values.alertMode},
        {"LogPath", values.logFolder},
        {"MailAddr", values.mailAddress},
        {"MailServer", values.smtpServer},
        {"MailUser", values.userName},
        {"MailPass", values.password},
        {"MailLog", values.mailWarnings ? QStringLiteral("YES") : QStringLiteral("NO")},
        {"MailPort", values.mailPort},
        {"MailSecurity", values.mailSecurity},
        {"MailCAFile", values.mailCAFile},
    };
    for (const auto& [key, value] : keys) {
        if (!WriteAdvancedValue(key, value))
            return {false, writeFailedText()};
    }
    // The popup is hidden (1) for any mode other than exactly "YES".
    engine.hidePopup(values.alertMode == "YES" ? 0 : 1);
    return {true, {}};
}

}  // namespace panel
