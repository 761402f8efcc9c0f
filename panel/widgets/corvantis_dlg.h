// The main window: four tab pages, the About box, hiding instead of closing, and the tray icon
// with its menu and the first-run guidance (corvantis_dlg_tray.cpp). Closing, minimising, Enter
// and Escape only hide it while the desktop shows the tray icon; without a tray the window stays
// (minimise minimises, closing ends the program), so the panel can always be reached.
#pragma once

#include <QDialog>
#include <QSystemTrayIcon>

#include "panel_context.h"

class QMenu;

namespace panel {

class CAboutDlg;
class CCorvantisDlgAutoProxy;
class CPageAntiTrojan;
class CPageProtectedFiles;
class CPageRunStatus;
class CPageWarningAlarm;
class CTabCtrl;

// The first-run question (a line break and three tabs inside, as the system has always asked).
inline constexpr char kFirstRunQuestion[] =
    "Corvantis can protect your important files and folders from malicious access,\r\n\t\t\t"
    "would you like to select a folder to protect?";

class CCorvantisDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CCorvantisDlg(PanelContext& context, QWidget* parent = nullptr);
    ~CCorvantisDlg() override;

    // The About box, modal (the window menu's "&About Corvantis...").
    void ShowAbout();
    // A command of the tray menu (kTray* of panel/tray_menu.h).
    void OnTrayCommand(int command);
    // The tray icon's activation: a double-click shows the window.
    void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
    // Brings the window back as it was (same page).
    void ShowMainWindow();
    // Fills the tray menu afresh from the panel-wide state (done each time it opens).
    void RebuildTrayMenu();

    CTabCtrl* tabs() const { return m_tabs; }
    CPageRunStatus* runStatusPage() const { return m_pageRunStatus; }
    CPageProtectedFiles* protectedFilesPage() const { return m_pageProtectedFiles; }
    CPageAntiTrojan* antiTrojanPage() const { return m_pageAntiTrojan; }
    CPageWarningAlarm* warningAlarmPage() const { return m_pageWarningAlarm; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* trayMenu() const { return m_trayMenu; }

    // Null unless an automation client holds the object.
    CCorvantisDlgAutoProxy* m_pAutoProxy = nullptr;

  signals:
    // Exit from the tray menu (or closing the window where there is no tray): the tray icon is
    // gone; the application ends its event loop.
    void exitRequested();

  public slots:
    void accept() override;  // OnOK
    void reject() override;  // OnCancel

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Enter that no page or button took is the window's OK.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnInitDialog();
    void CreateTrayIcon();
    void VisitTrayTip();
    void RunFirstRunGuidance();
    void ExitProgram();
    // False when an automation object holds the program: the window is then hidden.
    bool CanExit();
    bool trayAvailable() const;

    PanelContext& m_context;
    CTabCtrl* m_tabs = nullptr;
    CPageRunStatus* m_pageRunStatus = nullptr;
    CPageProtectedFiles* m_pageProtectedFiles = nullptr;
    CPageAntiTrojan* m_pageAntiTrojan = nullptr;
    CPageWarningAlarm* m_pageWarningAlarm = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    bool m_tipVisited = false;
};

}  // namespace panel
