// The third tab: executable protection on or off. Apply stores "TjDfd" and switches the engine
// at once; the tray toggle keeps the check box in step through antiTrojanPageRef.
#pragma once

#include <QWidget>

#include "panel_context.h"

class QCheckBox;
class QPushButton;

namespace panel {

class CPageAntiTrojan : public QWidget, public AntiTrojanView {
    Q_OBJECT
  public:
    CPageAntiTrojan(PanelContext& context, QWidget* parent = nullptr);
    ~CPageAntiTrojan() override;

    // Apply (also Enter in the page).
    void OnOK();
    // The tray toggle: the value and the check box follow it, without a message.
    void SetProtectAll(bool on) override;

    bool protectAll() const { return m_protectAll; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    PanelContext& m_context;
    bool m_protectAll = true;  // bound to check box 1023
    QCheckBox* m_check;
    QPushButton* m_apply;
};

}  // namespace panel
