// What the windows of the control panel share: the panel-wide state and everything that reaches
// outside the program (service manager, engine, message boxes, folder browser, file manager,
// tray, mail test, the item editor's dialogs and the desktop's file associations). The program
// fills it with the real things; tests with fakes.
#pragma once

#include <functional>
#include <memory>

#include <QString>

class QDialog;
class QWidget;

#include "folder_browser.h"
#include "message_boxes.h"
#include "panel/associated_program.h"
#include "panel/engine_switches.h"
#include "panel/mail_test.h"
#include "panel/panel_state.h"
#include "panel/protected_items.h"
#include "panel/service_control.h"

namespace panel {

struct PanelServices {
    ServiceControl::ManagerFactory openServiceManager;
    ServiceControl::Sleep sleep;
    std::shared_ptr<EngineSwitches> engine;
    std::shared_ptr<MailTester> mailTester;
    std::shared_ptr<MessageBoxes> messages;
    std::function<BrowseResult(const QString& initial, const FolderQuestion& question)>
        browseForFolder;
    // Opens a folder in the desktop's file manager; false when that could not be started.
    std::function<bool(const QString& folder)> openFolder;
    // Whether the desktop shows tray icons now.
    std::function<bool()> trayAvailable;
    // Root or a member of group "corvantis".
    bool mayChangeSettings = false;
    // The settings can be read (a member, or a configuration file others may read): otherwise
    // the settings pages say that only members may view them and show nothing.
    bool maySeeSettings = true;
    // Runs a modal dialog (the item editor) and returns how it ended (QDialog::DialogCode).
    std::function<int(QDialog& dialog)> runDialog;
    // The item editor's program file dialog: the chosen file's full path, empty when cancelled.
    std::function<QString(QWidget* parent)> chooseProgramFile;
    // The program the desktop opens the type of an item's extension with.
    std::function<AssociatedProgram(const std::string& itemName)> associatedProgram;
    // The desktop's file manager.
    std::function<AssociatedProgram()> fileManager;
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
    // `itemList` and `currentItem`: the protected items, shared by the protected-files page,
    // the item editor and the first-run guidance.
    ProtectedItems items;

    void showMessage(QWidget* parent, const QString& text) {
        services.messages->showMessage(parent, text);
    }
};

}  // namespace panel
