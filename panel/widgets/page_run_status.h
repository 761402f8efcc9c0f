// The first tab: whether the protection service runs, and one button that starts or stops it.
// Polls the service manager on a one-shot timer (100 ms after creation, then every 3 s, and
// 200 ms after the button), also while hidden.
#pragma once

#include <QTimer>
#include <QWidget>

#include "panel/run_status.h"
#include "panel_context.h"

class QLabel;
class QPushButton;

namespace panel {

class CPageRunStatus : public QWidget {
    Q_OBJECT
  public:
    CPageRunStatus(PanelContext& context, QWidget* parent = nullptr);

    // Timer 1: one poll, then the timer armed again for the regular period.
    void OnTimer();
    // Button 1019: start or stop by `serviceRunning`; the button is disabled meanwhile.
    void OnServiceButton();

    const QTimer& pollTimer() const { return m_timer; }

  private:
    void showStatus(const RunStatusView& view);
    void arm(std::chrono::milliseconds period);

    PanelContext& m_context;
    QLabel* m_redLamp;      // 1022
    QLabel* m_greenLamp;    // 1021
    QLabel* m_text;         // 1018
    QPushButton* m_button;  // 1019
    QLabel* m_noControl;    // why the button is disabled, when it is
    QTimer m_timer;         // timer 1
};

}  // namespace panel
