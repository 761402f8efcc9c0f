// The fourth tab: ask or deny when an unpermitted program reaches a protected item, the folder
// of the warning logs, and the alert mail settings with a test mail. Apply stores the values and
// sets the engine's pop-ups-hidden flag; Reset reads them back.
#pragma once

#include <QWidget>

#include "panel/warning_alarm_settings.h"
#include "panel_context.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace panel {

// View Log where the desktop has no file manager, or it would not start.
inline constexpr char kNoFileManagerText[] =
    "There is no file manager on this desktop to show the folder %1.";
inline constexpr char kFolderNotOpenedText[] = "The folder %1 could not be opened.";

class CPageWarningAlarm : public QWidget {
    Q_OBJECT
  public:
    CPageWarningAlarm(PanelContext& context, QWidget* parent = nullptr);

    void OnOK();            // Apply (also Enter in the page)
    void OnCancel();        // Reset (also Escape in the page)
    void OnAsk();           // radio 1026
    void OnDeny();          // radio 1027
    void OnBrowse();        // 1030
    void OnViewLog();       // 1037
    void OnSendTestMail();  // "Send test mail"

    const WarningAlarmValues& values() const { return m_values; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Takes the controls' contents into the values (UpdateData(TRUE)).
    void takeControls();
    // Shows the values in the controls (UpdateData(FALSE)).
    void showValues();
    // The security box's value for "MailSecurity".
    QString securityChoice() const;

    PanelContext& m_context;
    WarningAlarmValues m_values;
    QRadioButton* m_ask;     // 1026
    QRadioButton* m_deny;    // 1027
    QLineEdit* m_logFolder;  // 1029
    QPushButton* m_browse;   // 1030
    QPushButton* m_viewLog;  // 1037
    QCheckBox* m_mail;       // 1032
    QLineEdit* m_address;    // 1034
    QLineEdit* m_server;     // 1033
    QLineEdit* m_user;       // 1035
    QLineEdit* m_password;   // 1036
    QLineEdit* m_port;
    QComboBox* m_security;
    QLineEdit* m_caFile;
    QPushButton* m_testMail;
    QPushButton* m_apply;  // 1
    QPushButton* m_reset;  // 2
};

}  // namespace panel
