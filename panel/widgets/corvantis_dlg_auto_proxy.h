// The automation object of a program started with -Embedding or -Automation: while it is
// attached, closing the main window only hides it (the can-exit test). A desktop has no
// automation server, and the object has no methods or properties for a client to call, so
// nothing is registered anywhere.
#pragma once

namespace panel {

class CCorvantisDlg;

class CCorvantisDlgAutoProxy {
  public:
    // Attaches itself to `dialog`.
    explicit CCorvantisDlgAutoProxy(CCorvantisDlg* dialog);
    ~CCorvantisDlgAutoProxy();
    CCorvantisDlgAutoProxy(const CCorvantisDlgAutoProxy&) = delete;
    CCorvantisDlgAutoProxy& operator=(const CCorvantisDlgAutoProxy&) = delete;

    // Cleared by the main window when it is destroyed first.
    CCorvantisDlg* m_pDialog;
};

}  // namespace panel
