// The application object: creates the main window and keeps it, with the panel-wide state and
// the services every window uses, until the program ends.
#pragma once

#include <memory>

#include <QStringList>

#include "panel_context.h"

namespace panel {

class CCorvantisDlg;
class CCorvantisDlgAutoProxy;

class CCorvantisApp {
  public:
    // `arguments`: the command line without the program name.
    CCorvantisApp(PanelServices services, QStringList arguments);
    ~CCorvantisApp();

    // Creates the main window (its initialisation asks the first-run question) and shows it
    // when the question was answered Yes or when the desktop has no tray to reach it from.
    // Exit from the tray ends the application's event loop.
    bool InitInstance();
    // Destroys the main window.
    void ExitInstance();

    CCorvantisDlg* mainWindow() const { return m_pMainWnd.get(); }
    PanelContext& context() { return m_context; }

  private:
    PanelContext m_context;
    QStringList m_arguments;
    std::unique_ptr<CCorvantisDlg> m_pMainWnd;
    std::unique_ptr<CCorvantisDlgAutoProxy> m_autoProxy;
};

}  // namespace panel
