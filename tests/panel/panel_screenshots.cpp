// Pictures of the four pages, the About box and the two steps of the protected-item editor, as
// the offscreen platform draws them, for the documentation: panel_screenshots FOLDER writes
// run-status.png, protected-files.png, anti-trojan.png, warning-alarm.png, about.png,
// item-editor-name.png and item-editor-programs.png there.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTextStream>
#include <QWizard>

#include "about_dlg.h"
#include "corvantis_app.h"
#include "corvantis_dlg.h"
#include "page_protected_files.h"
#include "page_run_status.h"
#include "panel_fixture.h"
#include "tab_control.h"

// Draws the panel's windows on the offscreen platform over a PanelWorld whose settings file is
// filled in and whose service is running, and saves each picture as PNG in the one folder given on
// the command line. The file manager and associated-program lookups are replaced by fixed answers,
// so the programs page does not depend on the desktop it runs on. It grabs the four tabs in turn,
// then the About box, then opens the item editor through OnAdd; that call is answered by
// dialogScript, which fills the name, grabs the first page, moves to the programs page, ticks both
// boxes, adds a program, grabs again and cancels. The exit code is 2 for wrong usage, 1 if any
// save failed, otherwise 0.
int main(int argc, char** argv) {
    // The platform plugin is picked when QApplication is constructed, so the variable must be set
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: panel_screenshots FOLDER\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    paneltest::PanelWorld world;
    world.writeIni(
        "[Advanced]\nFirstRun=NO\nDataAlert=YES\nTjDfd=YES\nMailLog=YES\n"
        "MailAddr=security@example.org\nMailServer=mail.example.org\nMailUser=alerts\n"
        "MailPass=secret\nMailPort=587\nMailSecurity=STARTTLS\nLogPath=/opt/corvantis/WarnLog/\n"
        "[protection]\n/home/user/Documents/*=/usr/bin/nautilus:libreoffice:\n/srv/www/*=apache2:\n"
        "/home/user/Private/*.odt=\n");
    // Marked running so the first poll below shows the running lamp and the Stop button.
    world.registry.services[panel::kProtectServiceName].state = platform::ServiceState::Running;
    panel::PanelServices services = world.services();
    services.fileManager = [] {
        return panel::AssociatedProgram{true, "nautilus", "/usr/bin/nautilus", "/usr/bin/nautilus"};
    };
    services.associatedProgram = [](const std::string&) {
        return panel::AssociatedProgram{true, "gedit", "/usr/bin/gedit", "/usr/bin/gedit"};
    };
    panel::CCorvantisApp app(std::move(services), {});
    app.InitInstance();
    panel::CCorvantisDlg* dialog = app.mainWindow();
    // One poll by hand replaces the "checking" text before any picture is taken, without waiting
    // for the timer.
    dialog->runStatusPage()->OnTimer();
    dialog->ShowMainWindow();
    const char* names[] = {"run-status.png", "protected-files.png", "anti-trojan.png",
                           "warning-alarm.png"};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        dialog->tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        // The save comes before `&& ok`, so every picture is still attempted after an earlier one
        // failed.
        ok = dialog->grab().save(out.filePath(names[i])) && ok;
    }
    panel::CAboutDlg about(dialog);
    about.show();
    QApplication::processEvents();
    ok = about.grab().save(out.filePath("about.png")) && ok;

    // The editor adding an item: the name, then the programs with both boxes ticked and one
    // program from the file dialog.
    dialog->tabs()->setCurrentIndex(1);
    // The "add" click in the script below takes this path from chooseProgramFile.
    world.programFiles = {"/usr/sbin/apache2"};
    world.dialogScript = [&](QDialog& d) {
        auto& wizard = static_cast<QWizard&>(d);
        wizard.show();
        wizard.findChild<QLineEdit*>("itemName")->setText("/home/user/Documents/*.txt");
        QApplication::processEvents();
        ok = wizard.grab().save(out.filePath("item-editor-name.png")) && ok;
        wizard.next();
        for (const char* name : {"allowExplorer", "allowAssociated", "add"})
            wizard.findChild<QAbstractButton*>(name)->click();
        QApplication::processEvents();
        ok = wizard.grab().save(out.filePath("item-editor-programs.png")) && ok;
        // Rejected cancels the editor, so nothing from this item reaches the settings file.
        return int(QDialog::Rejected);
    };
    dialog->protectedFilesPage()->OnAdd();
    return ok ? 0 : 1;
}
