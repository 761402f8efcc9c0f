/*
 * Builds the run-status page: two overlapping lamp labels, a status text, the start/stop button
 * and a note shown when the button cannot be used. A one-shot timer drives the polling: each
 * timeout asks the service through the context's shared control and state, shows the resulting
 * view and arms the timer again. The button toggles the service on this thread and then arms the
 * timer with a shorter delay. showStatus is the one place where a view's values reach the
 * controls.
 */
#include "page_run_status.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_units.h"
#include "panel_icons.h"

namespace panel {

namespace {
constexpr int kLampSize = 32;
constexpr int kLampOffset = 4;  // the green lamp sits slightly below and right of the red one
}  // namespace

CPageRunStatus::CPageRunStatus(PanelContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    const DialogUnits du(font());
    auto* lamps = new QWidget(this);
    // The container is the lamp size plus the offset in each direction, 32 + 4 = 36 px square, so
    // the shifted green lamp fits inside it.
    lamps->setFixedSize(kLampSize + kLampOffset, kLampSize + kLampOffset);
    m_redLamp = new QLabel(lamps);
    m_redLamp->setObjectName("redLamp");
    m_redLamp->setPixmap(lampPixmap(false, kLampSize));
    m_redLamp->setGeometry(0, 0, kLampSize, kLampSize);
    m_greenLamp = new QLabel(lamps);
    m_greenLamp->setObjectName("greenLamp");
    m_greenLamp->setPixmap(lampPixmap(true, kLampSize));
    m_greenLamp->setGeometry(kLampOffset, kLampOffset, kLampSize, kLampSize);

    m_text = new QLabel(this);
    m_text->setObjectName("statusText");
    m_text->setAlignment(Qt::AlignCenter);
    m_button = new QPushButton(this);
    m_button->setObjectName("serviceButton");
    m_button->setMinimumWidth(du.x(90));
    connect(m_button, &QPushButton::clicked, this, &CPageRunStatus::OnServiceButton);
    m_noControl = new QLabel(this);
    m_noControl->setObjectName("noControlNote");
    m_noControl->setAlignment(Qt::AlignCenter);
    m_noControl->setWordWrap(true);
    m_noControl->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(2);
    layout->addWidget(lamps, 0, Qt::AlignHCenter);
    layout->addSpacing(du.y(8));
    layout->addWidget(m_text);
    layout->addSpacing(du.y(8));
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addSpacing(du.y(4));
    layout->addWidget(m_noControl);
    layout->addStretch(3);

    // The page shows a status before the first timeout, so it is not blank until the first poll.
    showStatus(initialRunStatus());
    m_timer.setObjectName("pollTimer");
    // Single-shot: each handler arms the timer again with its own delay, so only one next poll is
    // ever pending.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CPageRunStatus::OnTimer);
    arm(kFirstPoll);
}

void CPageRunStatus::OnTimer() {
    m_timer.stop();
    showStatus(pollProtectService(m_context.control, m_context.state));
    arm(kRegularPoll);
}

void CPageRunStatus::OnServiceButton() {
    m_button->setEnabled(false);
    // The start or stop below blocks this thread: show the disabled button first.
    m_button->repaint();
    const ServiceOutcome outcome = toggleProtectService(m_context.control, m_context.state);
    // After the toggle, the enabled state follows state.mayStartAndStop; the next poll sets it
    // again from the view's note.
    m_button->setEnabled(m_context.state.mayStartAndStop);
    if (!outcome.refusal.isEmpty())
        m_context.showMessage(this, outcome.refusal);
    // The pending regular poll is replaced by one after kPollAfterButton, so the outcome of the
    // start or stop shows soon.
    m_timer.stop();
    arm(kPollAfterButton);
}

void CPageRunStatus::showStatus(const RunStatusView& view) {
    m_redLamp->setVisible(view.redLamp);
    m_greenLamp->setVisible(view.greenLamp);
    m_text->setText(view.text);
    m_button->setText(view.button);
    // The button is enabled exactly when the view carries no note explaining why it cannot be
    // used.
    m_button->setEnabled(view.noControlNote.isEmpty());
    m_noControl->setText(view.noControlNote);
    m_noControl->setVisible(!view.noControlNote.isEmpty());
}

void CPageRunStatus::arm(std::chrono::milliseconds period) {
    m_timer.start(period);
}

}  // namespace panel
