/*
 * Builds the warning and alarm settings page and moves its values between the controls and a
 * WarningAlarmValues copy. Reset (OnCancel, also run at construction) reads the stored values and
 * shows them. Apply (OnOK) first takes the controls into the values and then writes them, so an
 * edited field reaches the store only through takeControls. The radio handlers also take the
 * controls and then set alertMode. Without permission the fields are read-only and the choices
 * disabled. The test mail runs asynchronously, with its button disabled until the callback.
 */
#include "page_warning_alarm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialog_units.h"

namespace panel {

namespace {

// A field that may not be edited is read-only, not disabled, so its text can still be selected and
// copied.
QLineEdit* lineEdit(QWidget* parent, const char* name, bool editable) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(!editable);
    return edit;
}

QPushButton* button(QWidget* parent, const QString& text, const char* name, int minimumWidth) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumWidth(minimumWidth);
    return b;
}

}  // namespace

CPageWarningAlarm::CPageWarningAlarm(PanelContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    const DialogUnits du(font());
    // Every editing control takes this flag once, here; it is not read again later.
    const bool editable = context.services.mayChangeSettings;

    auto* alertBox = new QGroupBox(
        QStringLiteral("When unauthorized program try to access protected files / programs"), this);
    m_ask = new QRadioButton(
        QStringLiteral("Pop up a window and ask me.(Let Corvantis create a security rule)"),
        alertBox);
    m_ask->setObjectName("ask");
    m_deny = new QRadioButton(
        QStringLiteral("Don't ask me,deny immedialy.(No need to create new security rule)"),
        alertBox);
    m_deny->setObjectName("deny");
    m_ask->setEnabled(editable);
    m_deny->setEnabled(editable);
    // The ids 0 and 1 match the alertChoice values used by takeControls and showValues.
    auto* group = new QButtonGroup(this);
    group->addButton(m_ask, 0);
    group->addButton(m_deny, 1);
    connect(m_ask, &QRadioButton::clicked, this, &CPageWarningAlarm::OnAsk);
    connect(m_deny, &QRadioButton::clicked, this, &CPageWarningAlarm::OnDeny);
    auto* alertLayout = new QVBoxLayout(alertBox);
    alertLayout->addWidget(m_ask);
    alertLayout->addWidget(m_deny);

    auto* logBox = new QGroupBox(QStringLiteral("Save warning messages to"), this);
    m_logFolder = lineEdit(logBox, "logFolder", editable);
    // Browse and View Log stay enabled without permission; OnBrowse refuses on its own with a
    // message.
    m_browse = button(logBox, QStringLiteral("&Browse"), "browse", du.x(40));
    m_viewLog = button(logBox, QStringLiteral("&View Log"), "viewLog", du.x(40));
    connect(m_browse, &QPushButton::clicked, this, &CPageWarningAlarm::OnBrowse);
    connect(m_viewLog, &QPushButton::clicked, this, &CPageWarningAlarm::OnViewLog);
    auto* logLayout = new QHBoxLayout(logBox);
    logLayout->addWidget(m_logFolder, 1);
    logLayout->addWidget(m_browse);
    logLayout->addWidget(m_viewLog);

    auto* mailBox = new QGroupBox(this);
    m_mail = new QCheckBox(QStringLiteral("&Mail warning messages to me"), mailBox);
    m_mail->setObjectName("mailWarnings");
    m_mail->setEnabled(editable);
    // The test mail button stays enabled without permission: a test writes nothing to the
    // settings.
    m_testMail = button(mailBox, QStringLiteral("Send test mail"), "sendTestMail", du.x(60));
    connect(m_testMail, &QPushButton::clicked, this, &CPageWarningAlarm::OnSendTestMail);
    m_address = lineEdit(mailBox, "mailAddress", editable);
    m_server = lineEdit(mailBox, "smtpServer", editable);
    m_user = lineEdit(mailBox, "userName", editable);
    m_password = lineEdit(mailBox, "password", editable);
    m_password->setEchoMode(QLineEdit::Password);
    m_port = lineEdit(mailBox, "mailPort", editable);
    // Typing is limited to whole numbers no greater than 65535; an empty field is still accepted
    // while editing, so mailPort can be empty.
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_security = new QComboBox(mailBox);
    m_security->setObjectName("mailSecurity");
    // The list's first entry is index 0, which showValues selects and securityChoice returns as
    // empty when the stored value is empty.
    for (const char* mode : kMailSecurityModes)
        m_security->addItem(QString::fromLatin1(mode));
    m_security->setEnabled(editable);
    m_caFile = lineEdit(mailBox, "mailCAFile", editable);
    m_caFile->setPlaceholderText(QStringLiteral("PEM file (optional)"));
    auto* mailLayout = new QGridLayout(mailBox);
    mailLayout->addWidget(m_mail, 0, 0, 1, 3);
    mailLayout->addWidget(m_testMail, 0, 3, Qt::AlignRight);
    mailLayout->addWidget(new QLabel(QStringLiteral("Mail address"), mailBox), 1, 0);
    mailLayout->addWidget(m_address, 1, 1);
    mailLayout->addWidget(new QLabel(QStringLiteral("SMTP server"), mailBox), 1, 2);
    // The port beside the server it belongs to.
    auto* serverRow = new QHBoxLayout;
    serverRow->setSpacing(du.x(3));
    serverRow->addWidget(m_server, 1);
    serverRow->addWidget(new QLabel(QStringLiteral("Port"), mailBox));
    m_port->setFixedWidth(du.x(28));
    serverRow->addWidget(m_port);
    mailLayout->addLayout(serverRow, 1, 3);
    mailLayout->addWidget(new QLabel(QStringLiteral("User name"), mailBox), 2, 0);
    mailLayout->addWidget(m_user, 2, 1);
    mailLayout->addWidget(new QLabel(QStringLiteral("Password"), mailBox), 2, 2);
    mailLayout->addWidget(m_password, 2, 3);
    mailLayout->addWidget(new QLabel(QStringLiteral("Security"), mailBox), 3, 0);
    mailLayout->addWidget(m_security, 3, 1);
    mailLayout->addWidget(new QLabel(QStringLiteral("CA file"), mailBox), 3, 2);
    mailLayout->addWidget(m_caFile, 3, 3);
    // Columns 1 and 3 hold the fields and take the extra width, while the label columns 0 and 2
    // keep their size.
    mailLayout->setColumnStretch(1, 1);
    mailLayout->setColumnStretch(3, 1);
    // Four rows of fields in the page of fixed size: closer than the default spacing.
    mailLayout->setContentsMargins(du.x(5), du.y(3), du.x(5), du.y(3));
    mailLayout->setVerticalSpacing(du.y(2));

    m_apply = button(this, QStringLiteral("&Apply"), "apply", du.x(50));
    m_reset = button(this, QStringLiteral("&Reset"), "reset", du.x(50));
    connect(m_apply, &QPushButton::clicked, this, &CPageWarningAlarm::OnOK);
    connect(m_reset, &QPushButton::clicked, this, &CPageWarningAlarm::OnCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_apply);
    buttons->addWidget(m_reset);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.x(6), du.y(4), du.x(6), du.y(4));
    layout->setSpacing(du.y(3));
    layout->addWidget(alertBox);
    layout->addWidget(logBox);
    layout->addWidget(mailBox);
    layout->addStretch();
    layout->addLayout(buttons);

    // Fills the controls from the stored values, exactly as Reset does.
    OnCancel();
}

void CPageWarningAlarm::OnOK() {
    // Apply writes what the controls hold now, including edits that were never taken.
    takeControls();
    // writeWarningAlarm gets the permission flag and the engine; when it fails, its message is
    // shown instead of the fixed success text.
    const ChangeResult result = writeWarningAlarm(m_values, m_context.services.mayChangeSettings,
                                                  *m_context.services.engine);
    m_context.showMessage(this, result.done ? QStringLiteral("Settings Applied.") : result.message);
}

void CPageWarningAlarm::OnCancel() {
    m_values = readWarningAlarm();
    showValues();
}

void CPageWarningAlarm::OnAsk() {
    // The controls are taken first, so text typed but not yet applied stays in m_values along with
    // the new mode.
    takeControls();
    m_values.alertMode = QStringLiteral("YES");
}

void CPageWarningAlarm::OnDeny() {
    takeControls();
    m_values.alertMode = QStringLiteral("NO");
}

void CPageWarningAlarm::OnBrowse() {
    if (!m_context.services.mayChangeSettings) {
        m_context.showMessage(this, notPermittedText());
        return;
    }
    const BrowseResult result =
        m_context.services.browseForFolder(m_logFolder->text(), kLogFolderQuestion);
    // A cancelled browse leaves both the value and the field unchanged.
    if (!result.chosen)
        return;
    // The value and the field are set together, so a later takeControls reads the same path.
    m_values.logFolder = result.path;
    m_logFolder->setText(result.path);
}

void CPageWarningAlarm::OnViewLog() {
    // The folder comes from m_values, the one last shown, taken or browsed, not text typed since.
    const QString& folder = m_values.logFolder;
    // The file manager is looked up first, so the message tells apart no file manager at all from
    // one that could not open the folder.
    if (!m_context.services.fileManager().found)
        m_context.showMessage(this, QString::fromLatin1(kNoFileManagerText).arg(folder));
    else if (!m_context.services.openFolder(folder))
        m_context.showMessage(this, QString::fromLatin1(kFolderNotOpenedText).arg(folder));
}

void CPageWarningAlarm::OnSendTestMail() {
    // The test takes the fields as they stand, not m_values, so settings can be tested before they
    // are applied.
    const MailTestSettings settings{m_address->text(),  m_server->text(), m_user->text(),
                                    m_password->text(), m_port->text(),   securityChoice(),
                                    m_caFile->text()};
    // The button is disabled until the callback or a failed start enables it again, so this page
    // runs one test at a time.
    m_testMail->setEnabled(false);
    const bool started = m_context.services.mailTester->start(
        settings, [page = QPointer(this), settings](const MailTestOutcome& outcome) {
            if (!page)
                return;
            page->m_testMail->setEnabled(true);
            page->m_context.showMessage(page, mailTestMessage(settings, outcome));
        });
    // If the test did not start, the button is enabled again here.
    if (!started)
        m_testMail->setEnabled(true);
}

// Return and keypad Enter both apply and Escape resets; these keys are consumed, and other keys go
// to QWidget.
void CPageWarningAlarm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnOK();
            return;
        case Qt::Key_Escape:
            OnCancel();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CPageWarningAlarm::takeControls() {
    m_values.logFolder = m_logFolder->text();
    m_values.mailWarnings = m_mail->isChecked();
    m_values.mailAddress = m_address->text();
    m_values.password = m_password->text();
    m_values.smtpServer = m_server->text();
    m_values.userName = m_user->text();
    m_values.mailPort = m_port->text();
    m_values.mailSecurity = securityChoice();
    m_values.mailCAFile = m_caFile->text();
    // Ask checked gives 0, deny checked gives 1, neither gives -1.
    m_values.alertChoice = m_ask->isChecked() ? 0 : m_deny->isChecked() ? 1 : -1;
}

void CPageWarningAlarm::showValues() {
    m_ask->setChecked(m_values.alertChoice == 0);
    m_deny->setChecked(m_values.alertChoice == 1);
    m_logFolder->setText(m_values.logFolder);
    m_mail->setChecked(m_values.mailWarnings);
    m_address->setText(m_values.mailAddress);
    m_password->setText(m_values.password);
    m_server->setText(m_values.smtpServer);
    m_user->setText(m_values.userName);
    m_port->setText(m_values.mailPort);
    // A stored value the box does not offer (a misspelling) is shown as it stands rather than
    // silently replaced on the next Apply.
    const QString security = m_values.mailSecurity.trimmed();
    // Matching ignores case, so a stored value in lower case selects the entry written in
    // capitals; an empty value selects index 0.
    int index = security.isEmpty() ? 0 : m_security->findText(security, Qt::MatchFixedString);
    if (index < 0) {
        // The unknown value becomes an extra entry and stays in the box, so a later Reset with the
        // same value finds it instead of adding it again.
        m_security->addItem(security);
        index = m_security->count() - 1;
    }
    m_security->setCurrentIndex(index);
    m_caFile->setText(m_values.mailCAFile);
    // A value longer than its field shows its beginning (the server's name, the folder's root),
    // not its end.
    for (QLineEdit* field : {m_logFolder, m_address, m_server, m_user, m_port, m_caFile})
        field->setCursorPosition(0);
}

QString CPageWarningAlarm::securityChoice() const {
    // AUTO is what an empty value means: an empty value stays empty.
    if (m_security->currentIndex() == 0 && m_values.mailSecurity.trimmed().isEmpty())
        return {};
    return m_security->currentText();
}

}  // namespace panel
