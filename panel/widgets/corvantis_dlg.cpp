#include "corvantis_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "about_dlg.h"
#include "corvantis_dlg_auto_proxy.h"
#include "dialog_units.h"
#include "page_anti_trojan.h"
#include "page_protected_files.h"
#include "page_run_status.h"
#include "page_warning_alarm.h"
#include "panel/settings_change.h"
#include "panel_icons.h"
#include "tab_control.h"

namespace panel {

CCorvantisDlg::CCorvantisDlg(PanelContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setWindowTitle(QStringLiteral("Corvantis"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    CreateTrayIcon();
    OnInitDialog();
}

CCorvantisDlg::~CCorvantisDlg() {
    if (m_pAutoProxy)
        m_pAutoProxy->m_pDialog = nullptr;
    if (m_tray)
        m_tray->hide();
}

void CCorvantisDlg::OnInitDialog() {
    // The window menu of a desktop window is the window manager's: the About entry is the
    // window's own context menu instead.
    auto* about = new QAction(QStringLiteral("&About Corvantis..."), this);
    connect(about, &QAction::triggered, this, &CCorvantisDlg::ShowAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setWindowIcon(appIcon());

    m_tabs = new CTabCtrl(this);
    m_tabs->setObjectName("tabs");
    m_pageRunStatus = new CPageRunStatus(m_context);
    m_tabs->addTab(m_pageRunStatus, QStringLiteral("Run status"));
    const bool settingsShown = m_context.services.maySeeSettings;
    if (settingsShown) {
        m_pageProtectedFiles = new CPageProtectedFiles(m_context);
        m_pageAntiTrojan = new CPageAntiTrojan(m_context);
        m_pageWarningAlarm = new CPageWarningAlarm(m_context);
    }
    // Settings this user cannot read would show as defaults: each of their pages says why there
    // is nothing to see instead.
    auto page = [&](QWidget* settingsPage) -> QWidget* {
        if (settingsPage)
            return settingsPage;
        auto* notice = new QLabel(membersOnlyText());
        notice->setObjectName("membersOnly");
        notice->setAlignment(Qt::AlignCenter);
        notice->setWordWrap(true);
        notice->setMargin(DialogUnits(font()).x(14));
        return notice;
    };
    m_tabs->addTab(page(m_pageProtectedFiles), QStringLiteral("Protected files"));
    m_tabs->addTab(page(m_pageAntiTrojan), QStringLiteral("Anti-trojan"));
    m_tabs->addTab(page(m_pageWarningAlarm), QStringLiteral("Warning alarm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    setFixedSize(DialogUnits(font()).size(332, 200));

    if (settingsShown)
        RunFirstRunGuidance();
}

void CCorvantisDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CCorvantisDlg::ShowMainWindow() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool CCorvantisDlg::CanExit() {
    if (m_pAutoProxy) {
        hide();
        return false;
    }
    return true;
}

bool CCorvantisDlg::trayAvailable() const {
    return m_context.services.trayAvailable && m_context.services.trayAvailable();
}

void CCorvantisDlg::accept() {
    if (CanExit() && trayAvailable())
        QDialog::accept();
}

void CCorvantisDlg::reject() {
    if (CanExit() && trayAvailable())
        QDialog::reject();
}

void CCorvantisDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!CanExit())
        return;
    if (trayAvailable())
        hide();
    else
        ExitProgram();
}

void CCorvantisDlg::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == 0) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CCorvantisDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable()) {
        // Hidden once the window manager has finished minimising. The minimised state stays
        // until ShowMainWindow clears it as it shows the window: clearing it on the hidden
        // window would have X11 map that window again, with nothing to paint it.
        QTimer::singleShot(0, this, [this] { hide(); });
    }
}

}  // namespace panel
