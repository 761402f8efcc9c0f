// The panel on a real X server with a window manager (run_on_desktop.sh starts both): minimising
// and bringing the window back leaves a mapped, painted window, and the item editor's program
// picker lists the folders and runnable files of a real folder. What the window manager does is
// seen through xdotool, xprop and xwininfo, and the screen's own pixels.
#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <filesystem>
#include <optional>

#include "corvantis_app.h"
#include "corvantis_dlg.h"
#include "panel/tray_menu.h"
#include "panel_fixture.h"
#include "program_file_dialog.h"

using paneltest::PanelWorld;

namespace {

// Runs an X tool; its standard output, or nothing when it failed.
std::optional<QString> runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString xTool(const QString& program, const QStringList& arguments) {
    return runTool(program, arguments).value_or(QString());
}

QString windowId(QWidget& window) {
    return QString::number(window.windowHandle()->winId());
}

// What the window manager and the server say of the window: its ICCCM state and whether it is
// viewable.
bool mappedNormal(QWidget& window) {
    const QString state = xTool("xprop", {"-id", windowId(window), "WM_STATE"});
    const QString info = xTool("xwininfo", {"-id", windowId(window)});
    return state.contains("window state: Normal") && info.contains("Map State: IsViewable");
}

// The screen's pixels where the window is: more than one colour once the panel has painted it
// (an unpainted window is one flat black or background rectangle).
bool paintedOnScreen(QWidget& window) {
    const QRect frame = window.geometry();
    const QImage shot = window.screen()
                            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                            .toImage();
    if (shot.isNull())
        return false;
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            if (shot.pixel(x, y) != first)
                return true;
    return false;
}

}  // namespace

class PanelDesktopTest : public QObject {
    Q_OBJECT
  private slots:
    void minimiseThenOpenShowsAPaintedWindow();
    void programPickerListsFoldersAndRunnableFiles();
};

void PanelDesktopTest::minimiseThenOpenShowsAPaintedWindow() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n");
    world.trayAvailable = true;  // minimising then hides the window, as with a tray
    panel::CCorvantisApp app(world.services(), {});
    QVERIFY(app.InitInstance());
    panel::CCorvantisDlg& dlg = *app.mainWindow();
    dlg.ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTRY_VERIFY(mappedNormal(dlg));
    QTRY_VERIFY(paintedOnScreen(dlg));

    // Twice: the second round starts from a window that came back from the first.
    for (int round = 0; round < 2; ++round) {
        // The window manager's own minimise, as from the title bar's button.
        QVERIFY(runTool("xdotool", {"windowminimize", "--sync", windowId(dlg)}));
        QTRY_VERIFY(!dlg.isVisible());
        QTRY_VERIFY(!xTool("xwininfo", {"-id", windowId(dlg)}).contains("IsViewable"));

        // Back through the tray: "Open Corvantis" the first time, a double-click the second.
        if (round == 0)
            dlg.OnTrayCommand(panel::kTrayOpen);
        else
            dlg.OnTrayNotify(QSystemTrayIcon::DoubleClick);
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(!dlg.isMinimized());
        QTRY_VERIFY2(mappedNormal(dlg), qPrintable(QString("round %1").arg(round)));
        QTRY_VERIFY2(paintedOnScreen(dlg), qPrintable(QString("round %1").arg(round)));
    }
    dlg.OnTrayCommand(panel::kTrayExit);
}

void PanelDesktopTest::programPickerListsFoldersAndRunnableFiles() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    namespace fs = std::filesystem;
    const fs::path root = folder.path().toStdString();
    using fs::perms;
    struct Entry {
        const char* name;
        perms mode;
    };
    // Programs carry no extension here; what may be run is a matter of the mode.
    for (const Entry& entry : {Entry{"tool", perms(0755)}, Entry{"script.sh", perms(0700)},
                               Entry{"notes.txt", perms(0644)}, Entry{"private", perms(0600)},
                               Entry{"README", perms(0444)}}) {
        std::ofstream(root / entry.name) << "#!/bin/sh\n";
        fs::permissions(root / entry.name, entry.mode);
    }
    fs::create_directory(root / "bin");

    QFileDialog dialog;
    panel::SetUpProgramFileDialog(dialog);
    dialog.setDirectory(folder.path());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QListView*>("listView");
    QVERIFY(list);
    auto listed = [list] {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names << list->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
    };
    const QStringList expected{"bin", "script.sh", "tool"};
    QTRY_COMPARE(listed(), expected);
    QCOMPARE(dialog.windowTitle(), QString("Open"));
    QCOMPARE(dialog.nameFilters(), QStringList{panel::kProgramFilesFilter});
    dialog.reject();
}

QTEST_MAIN(PanelDesktopTest)
#include "panel_desktop_test.moc"
