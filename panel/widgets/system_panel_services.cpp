/*
 * Fills PanelServices with this machine's implementations. These are the platform service manager,
 * a real sleep, Qt message boxes, desktop services for opening folders, the tray check, modal exec
 * for dialogs, and desktop lookups for file associations and the file manager. The two permission
 * flags are computed once here.
 */
#include <thread>

#include <QDesktopServices>
#include <QDialog>
#include <QSystemTrayIcon>
#include <QUrl>

#include "panel/settings_change.h"
#include "panel_context.h"
#include "platform/service_manager.h"
#include "program_file_dialog.h"

namespace panel {

PanelServices systemPanelServices() {
    PanelServices services;
    services.openServiceManager = [] { return platform::openServiceManager(); };
    // The sleep blocks the calling thread for the whole delay.
    services.sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    services.engine = vestralEngineSwitches();
    services.mailTester = programMailTester();
    services.messages = qtMessageBoxes();
    services.browseForFolder = BrowseForFolder;
    services.openFolder = [](const QString& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    services.mayChangeSettings = userMayChangeSettings();
    // Anyone who may change the settings may also see them; otherwise whether the settings can be
    // read decides.
    services.maySeeSettings = services.mayChangeSettings || settingsReadable();
    // Returns exec's result code, such as QDialog::Accepted.
    services.runDialog = [](QDialog& dialog) { return dialog.exec(); };
    services.chooseProgramFile = ChooseProgramFile;
    // The desktop's folders and PATH are read afresh for each lookup, as the desktop would.
    services.associatedProgram = [](const std::string& itemName) {
        return LookupAssociatedProgram(itemName, platform::XdgDirs::fromEnvironment(),
                                       ProgramSearchPath());
    };
    services.fileManager = [] {
        return LookupFileManager(platform::XdgDirs::fromEnvironment(), ProgramSearchPath());
    };
    return services;
}

}  // namespace panel
