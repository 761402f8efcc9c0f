// Pictures of the four pages and the About box, as the offscreen platform draws them, for the
// documentation: panel_screenshots FOLDER writes run-status.png, protected-files.png,
// anti-trojan.png, warning-alarm.png and about.png there.
#include <QApplication>
#include <QDir>
#include <QTextStream>

#include "about_dlg.h"
#include "corvantis_app.h"
#include "corvantis_dlg.h"
#include "page_run_status.h"
#include "panel_fixture.h"
#include "tab_control.h"

int main(int argc, char** argv) {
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
        "MailPass=secret\nLogPath=/opt/corvantis/WarnLog/\n");
    world.registry.services[panel::kProtectServiceName].state = platform::ServiceState::Running;
    panel::CCorvantisApp app(world.services(), {});
    app.InitInstance();
    panel::CCorvantisDlg* dialog = app.mainWindow();
    dialog->runStatusPage()->OnTimer();
    dialog->ShowMainWindow();
    const char* names[] = {"run-status.png", "protected-files.png", "anti-trojan.png",
                           "warning-alarm.png"};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        dialog->tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        ok = dialog->grab().save(out.filePath(names[i])) && ok;
    }
    panel::CAboutDlg about(dialog);
    about.show();
    QApplication::processEvents();
    ok = about.grab().save(out.filePath("about.png")) && ok;
    return ok ? 0 : 1;
}
