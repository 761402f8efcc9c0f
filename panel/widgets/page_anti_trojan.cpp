/*
 * Builds the executable-protection tab: a check box, an Apply button and a fixed explanation, laid
 * out in dialog units from the widget's font. The constructor reads the stored setting into the
 * box and into the shared state, and registers the page in that state so that SetProtectAll can
 * reach it; the destructor removes that registration. Apply and Enter both go through OnOK, which
 * hands the box's value to switchExeProtection and reports the outcome.
 */
#include "page_anti_trojan.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_units.h"
#include "panel/settings_change.h"

namespace panel {

namespace {

// Each entry becomes one line of the label, joined with newlines in this order.
const char* const kExplanation[] = {
    "    This option allows to protect all executable programs on this computer.",
    "If checked,all files with exe/com/bat/dll extension will be non-changeable.",
    "So viruses will fail to infect any existing executable file,or create a new",
    "one.Trojan horses and worms will find no way to reside on your disk.",
    "    However,this protection may cause error in installing new software.So",
    "un-check this option if you're sure to install new software / program.",
};

}  // namespace

CPageAntiTrojan::CPageAntiTrojan(PanelContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    const DialogUnits du(font());
    m_check = new QCheckBox(QStringLiteral("Protect all executable programs"), this);
    m_check->setObjectName("protectAll");
    // Without permission to change settings the box is shown but cannot be toggled; Apply still
    // reaches OnOK.
    m_check->setEnabled(context.services.mayChangeSettings);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_apply->setObjectName("apply");
    m_apply->setMinimumWidth(du.x(50));
    connect(m_apply, &QPushButton::clicked, this, &CPageAntiTrojan::OnOK);
    QStringList lines;
    for (const char* line : kExplanation)
        lines << QString::fromLatin1(line);
    auto* explanation = new QLabel(lines.join('\n'), this);
    explanation->setObjectName("explanation");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.x(10), du.y(10), du.x(10), du.y(7));
    layout->addWidget(m_check);
    layout->addSpacing(du.y(4));
    layout->addWidget(m_apply, 0, Qt::AlignLeft);
    layout->addSpacing(du.y(10));
    layout->addWidget(explanation);
    layout->addStretch();

    m_protectAll = readExeProtection();
    // The shared state holds the setting as 1 or 0.
    m_context.state.exeProtection = m_protectAll ? 1 : 0;
    m_check->setChecked(m_protectAll);
    m_context.state.antiTrojanPageRef = this;
}

CPageAntiTrojan::~CPageAntiTrojan() {
    // Cleared only while it still points at this page, so a page registered later is kept.
    if (m_context.state.antiTrojanPageRef == this)
        m_context.state.antiTrojanPageRef = nullptr;
}

void CPageAntiTrojan::OnOK() {
    const bool on = m_check->isChecked();
    const ChangeResult result = switchExeProtection(on, m_context.services.mayChangeSettings,
                                                    m_context.state, *m_context.services.engine);
    // Either outcome ends in a message: a fixed confirmation on success, otherwise the text the
    // change returned.
    m_context.showMessage(this, result.done ? QStringLiteral("Settings Applied.") : result.message);
}

void CPageAntiTrojan::SetProtectAll(bool on) {
    // Only the stored value and the box change here; the engine and the shared state are left
    // alone, and no message is shown.
    m_protectAll = on;
    m_check->setChecked(on);
}

void CPageAntiTrojan::keyPressEvent(QKeyEvent* event) {
    // Both Return keys act as Apply; any other key goes to QWidget's default handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace panel
