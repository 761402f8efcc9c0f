#include "corvantis_app.h"

#include <QApplication>

#include "corvantis_dlg.h"
#include "corvantis_dlg_auto_proxy.h"
#include "panel/command_line.h"

namespace panel {

CCorvantisApp::CCorvantisApp(PanelServices services, QStringList arguments)
    : m_context(std::move(services)), m_arguments(std::move(arguments)) {}

CCorvantisApp::~CCorvantisApp() {
    ExitInstance();
}

bool CCorvantisApp::InitInstance() {
    // The window hides instead of closing and message boxes come and go while it is hidden:
    // only Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    const PanelCommandLine commandLine = parseCommandLine(m_arguments);

    m_pMainWnd = std::make_unique<CCorvantisDlg>(m_context);
    // exit(), not quit(): quit() first asks every window to close, and this one refuses.
    QObject::connect(
        m_pMainWnd.get(), &CCorvantisDlg::exitRequested, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    // Started by an automation client for its object: the object is attached at once.
    if (commandLine.embedding || commandLine.automation)
        m_autoProxy = std::make_unique<CCorvantisDlgAutoProxy>(m_pMainWnd.get());

    const bool noTray = !m_context.services.trayAvailable || !m_context.services.trayAvailable();
    if (m_context.state.firstRunAccepted || noTray)
        m_pMainWnd->ShowMainWindow();
    return true;
}

void CCorvantisApp::ExitInstance() {
    m_autoProxy.reset();
    m_pMainWnd.reset();
}

}  // namespace panel
