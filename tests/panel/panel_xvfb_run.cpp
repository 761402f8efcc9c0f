// One run of the control panel on a real X server (run_under_xvfb.sh starts one): the panel
// starts past its first run, shows its window (the test server has no tray), opens each page and
// the About box, and ends through Exit. Fails when anything goes to standard error.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include "about_dlg.h"
#include "corvantis_app.h"
#include "corvantis_dlg.h"
#include "panel/tray_menu.h"
#include "panel_fixture.h"
#include "tab_control.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    paneltest::PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n");
    panel::PanelServices services = world.services();
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    panel::CCorvantisApp app(services, {});
    if (!app.InitInstance())
        return 1;
    panel::CCorvantisDlg* dialog = app.mainWindow();
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->ShowMainWindow();
        for (int i = 0; i < dialog->tabs()->count(); ++i) {
            dialog->tabs()->setCurrentIndex(i);
            QApplication::processEvents();
        }
        panel::CAboutDlg about(dialog);
        about.show();
        QApplication::processEvents();
        about.accept();
        // Closed as the window manager closes it: hidden where there is a tray, else the end.
        dialog->windowHandle()->close();
        if (QSystemTrayIcon::isSystemTrayAvailable())
            dialog->OnTrayCommand(panel::kTrayExit);
    });
    const int code = application.exec();
    app.ExitInstance();
    return code;
}
