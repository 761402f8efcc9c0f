// What the windows of the control panel share: the panel-wide state and everything that reaches
// outside the program (service manager, engine, message boxes, folder browser, file manager,
// tray, mail test). The program fills it with the real things; tests with fakes.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "folder_browser.h"
#include "message_boxes.h"
#include "panel/engine_switches.h"
#include "panel/mail_test.h"
#include "panel/panel_state.h"
#include "panel/service_control.h"

namespace panel {

struct PanelServices {
    ServiceControl::ManagerFactory openServiceManager;
    ServiceControl::Sleep sleep;
    std::shared_ptr<EngineSwitches> engine;
    std::shared_ptr<MailTester> mailTester;
    std::shared_ptr<MessageBoxes> messages;
    std::function<BrowseResult(const QString& initial)> browseForFolder;
    // Opens a folder in the desktop's file manager; a failure is not reported.
    std::function<void(const QString& folder)> openFolder;
    // Whether the desktop shows tray icons now.
    std::function<bool()> trayAvailable;
    // Root or a member of group "corvantis".
    bool mayChangeSettings = false;
};

// The real services of this machine and desktop.
PanelServices systemPanelServices();

struct PanelContext {
    explicit PanelContext(PanelServices services)
        : services(std::move(services)),
          control(this->services.openServiceManager, this->services.sleep) {}

    PanelServices services;
    PanelState state;
    ServiceControl control;

    void showMessage(QWidget* parent, const QString& text) {
        services.messages->showMessage(parent, text);
    }
};

}  // namespace panel
