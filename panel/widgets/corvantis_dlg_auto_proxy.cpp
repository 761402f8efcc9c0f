/*
 * Links the proxy and the main window both ways; whichever is destroyed first clears the other's
 * pointer to it.
 */
#include "corvantis_dlg_auto_proxy.h"

#include "corvantis_dlg.h"

namespace panel {

CCorvantisDlgAutoProxy::CCorvantisDlgAutoProxy(CCorvantisDlg* dialog) : m_pDialog(dialog) {
    if (m_pDialog)
        m_pDialog->m_pAutoProxy = this;
}

CCorvantisDlgAutoProxy::~CCorvantisDlgAutoProxy() {
    if (m_pDialog)
        m_pDialog->m_pAutoProxy = nullptr;
}

}  // namespace panel
