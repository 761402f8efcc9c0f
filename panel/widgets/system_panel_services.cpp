#include <thread>

#include <QDesktopServices>
#include <QSystemTrayIcon>
#include <QUrl>

#include "panel/settings_change.h"
#include "panel_context.h"
#include "platform/service_manager.h"

namespace panel {

PanelServices systemPanelServices() {
    PanelServices services;
    services.openServiceManager = [] { return platform::openServiceManager(); };
    services.sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    services.engine = vestralEngineSwitches();
    services.mailTester = programMailTester();
    services.messages = qtMessageBoxes();
    services.browseForFolder = BrowseForFolder;
    services.openFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    services.mayChangeSettings = userMayChangeSettings();
    return services;
}

}  // namespace panel
