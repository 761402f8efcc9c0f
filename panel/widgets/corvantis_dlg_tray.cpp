// The main window's tray icon and menu, and the first-run guidance that ends its initialisation.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include "corvantis_dlg.h"
#include "page_protected_files.h"
#include "panel/advanced_settings.h"
#include "panel/settings_change.h"
#include "panel/tray_menu.h"
#include "panel_icons.h"
#include "platform/desktop_session.h"
#include "tab_control.h"

namespace panel {

namespace {

// How often the tray icon looks again whether a warning dialog is connected to the engine.
constexpr int kAgentLookMs = 2000;

// The application icon with the warning sign in its lower right quarter.
QIcon warningIcon() {
    QPixmap picture = appIcon().pixmap(64, 64);
    QPainter painter(&picture);
    const QIcon sign = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    painter.drawPixmap(28, 28, sign.pixmap(36, 36));
    return QIcon(picture);
}

// Shows what the engine's presence file says now; changes the icon only when the state changes.
void applyTrayLook(QSystemTrayIcon* tray, bool tipVisited) {
    const TrayLook look = trayLook(
        tipVisited,
        platform::readPromptPresence(platform::promptPresencePath(platform::promptSocketPath())));
    if (tray->toolTip() != look.tip)
        tray->setToolTip(look.tip);
    const bool warning = tray->property("agentWarning").toBool();
    if (warning != look.warning) {
        tray->setIcon(look.warning ? warningIcon() : appIcon());
        tray->setProperty("agentWarning", look.warning);
    }
}

}  // namespace

void CCorvantisDlg::CreateTrayIcon() {
    m_tray = new QSystemTrayIcon(appIcon(), this);
    applyTrayLook(m_tray, m_tipVisited);
    auto* agentLook = new QTimer(m_tray);
    connect(agentLook, &QTimer::timeout, m_tray, [this] { applyTrayLook(m_tray, m_tipVisited); });
    agentLook->start(kAgentLookMs);
    m_trayMenu = new QMenu(this);
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        VisitTrayTip();
        RebuildTrayMenu();
    });
    RebuildTrayMenu();
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, &CCorvantisDlg::OnTrayNotify);
    m_tray->show();
}

void CCorvantisDlg::RebuildTrayMenu() {
    m_trayMenu->clear();
    for (const TrayMenuEntry& entry : trayMenuEntries(m_context.state)) {
        if (entry.command == 0) {
            m_trayMenu->addSeparator();
            continue;
        }
        QAction* action = m_trayMenu->addAction(entry.text);
        action->setData(entry.command);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        const int command = entry.command;
        // Queued: the command may run a modal message box or a long service wait, which must
        // not run inside the menu's own event handling.
        connect(
            action, &QAction::triggered, this, [this, command] { OnTrayCommand(command); },
            Qt::QueuedConnection);
    }
}

void CCorvantisDlg::VisitTrayTip() {
    // A desktop tray reports no mouse movement over the icon: the tooltip changes the first time
    // the user clicks the icon or opens its menu instead.
    if (!m_tipVisited) {
        m_tipVisited = true;
        applyTrayLook(m_tray, m_tipVisited);
    }
}

void CCorvantisDlg::OnTrayNotify(QSystemTrayIcon::ActivationReason reason) {
    VisitTrayTip();
    if (reason == QSystemTrayIcon::DoubleClick)
        ShowMainWindow();
}

void CCorvantisDlg::OnTrayCommand(int command) {
    PanelState& state = m_context.state;
    switch (command) {
        case kTrayStart:
            if (state.serviceRunning == 0) {
                const ServiceOutcome outcome = m_context.control.StartProtectService();
                state.serviceRunning = 1;
                if (!outcome.refusal.isEmpty())
                    m_context.showMessage(this, outcome.refusal);
            }
            break;
        case kTrayStop:
            if (state.serviceRunning != 0) {
                const ServiceOutcome outcome = m_context.control.StopProtectService();
                state.serviceRunning = 0;
                if (!outcome.refusal.isEmpty())
                    m_context.showMessage(this, outcome.refusal);
            }
            break;
        case kTrayProtectExecutables: {
            const ChangeResult result =
                switchExeProtection(state.exeProtection == 0, m_context.services.mayChangeSettings,
                                    state, *m_context.services.engine);
            if (!result.done)
                m_context.showMessage(this, result.message);
            break;
        }
        case kTrayOpen:
            ShowMainWindow();
            break;
        case kTrayExit:
            ExitProgram();
            break;
        default:
            break;
    }
}

void CCorvantisDlg::ExitProgram() {
    m_tray->hide();
    emit exitRequested();
}

void CCorvantisDlg::RunFirstRunGuidance() {
    PanelState& state = m_context.state;
    state.firstRunAccepted = CheckFirstRun();
    if (state.firstRunAccepted)
        state.firstRunAccepted =
            m_context.services.messages->askYesNo(this, QString::fromLatin1(kFirstRunQuestion));
    if (state.firstRunAccepted) {
        m_tabs->setCurrentIndex(1);
        m_context.items.currentItem = nullptr;
        m_pageProtectedFiles->EditProtectedItem();
        return;
    }
    m_tabs->setCurrentIndex(0);
}

}  // namespace panel
