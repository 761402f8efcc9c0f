// The control panel's windows on the offscreen platform, on fakes (panel_fixture.h): the run-status
// page, the anti-trojan page with the tray toggle, the warning-alarm page, the first-run guidance,
// the tray menu, hiding instead of closing, and texts that fit their windows.
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include "about_dlg.h"
#include "corvantis_app.h"
#include "corvantis_dlg.h"
#include "dialog_units.h"
#include "page_anti_trojan.h"
#include "page_protected_files.h"
#include "page_run_status.h"
#include "page_warning_alarm.h"
#include "panel/advanced_settings.h"
#include "panel/tray_menu.h"
#include "panel_fixture.h"
#include "platform/desktop_session.h"
#include "tab_control.h"

using paneltest::PanelWorld;
using platform::ServiceState;

// Lets ServiceState be held in a QVariant, which QTest data and signal spies need for custom
// types.
Q_DECLARE_METATYPE(platform::ServiceState)

namespace {

// The single message a successful Apply shows; tests compare the whole message list against it to
// prove nothing else was said.
constexpr char kApplied[] = "Settings Applied.";

// A panel started past its first run, on `world`.
struct Panel {
    // services() is called here, so the lambdas see later changes to `world` through its pointer,
    // but mayChangeSettings and maySeeSettings are copied now. InitInstance runs in the
    // constructor, so the first-run question is asked before the test body continues, and any
    // answers or trayAvailable must be set before a Panel is built.
    explicit Panel(PanelWorld& world, QStringList arguments = {})
        : app(world.services(), std::move(arguments)) {
        app.InitInstance();
    }
    panel::CCorvantisDlg& dlg() { return *app.mainWindow(); }
    panel::PanelState& state() { return app.context().state; }
    panel::CCorvantisApp app;
};

template <typename T>
T* child(QWidget* parent, const char* name) {
    // qFatal ends the whole run when an object name is not found, so a renamed widget fails here
    // with its name instead of as a null pointer further on.
    T* found = parent->findChild<T*>(name);
    if (!found)
        qFatal("no child %s", name);
    return found;
}

bool iniHas(const PanelWorld& world, const std::string& line) {
    // Requiring the newline means the whole value must match to the end of the line, for example
    // "TjDfd=NO" is not found in "TjDfd=NOT"; "DataAlert=" therefore means an empty value.
    return world.ini().find(line + "\n") != std::string::npos;
}

}  // namespace

class PanelWidgetsTest : public QObject {
    Q_OBJECT
  private slots:
    void runStatusPageFollowsService();
    void runStatusButtonStartsAndStops();
    void withoutStartAndStopThePageAndSaveSaySo();
    void antiTrojanInitialBox_data();
    void antiTrojanInitialBox();
    void antiTrojanApplyAndTrayToggle();
    void settingsReadOnlyWithoutGroup();
    void unreadableSettingsAreNotShown();
    void warningAlarmResetAndApply_data();
    void warningAlarmResetAndApply();
    void warningAlarmRadioApply();
    void logFolderDefaultsToWarnLog();
    void viewLogAndBrowse();
    void sendTestMail();
    void mailConnectionFields_data();
    void mailConnectionFields();
    void firstRun_data();
    void firstRun();
    void trayMenu();
    void trayIconSaysWhenNoWarningDialogIsConnected();
    void hidesInsteadOfClosing();
    void textsFitTheirWindows();
};

void PanelWidgetsTest::runStatusPageFollowsService() {
    PanelWorld world;
    // The context and page are built without an app, so only the page's own polling is exercised.
    panel::PanelContext context(world.services());
    panel::CPageRunStatus page(context);
    auto* red = child<QLabel>(&page, "redLamp");
    auto* green = child<QLabel>(&page, "greenLamp");
    auto* text = child<QLabel>(&page, "statusText");
    auto* button = child<QPushButton>(&page, "serviceButton");
    // Before the first poll both lamps are shown and the timer runs at 100 ms.
    QVERIFY(!red->isHidden() && !green->isHidden());
    QCOMPARE(text->text(), QString("Checking protect service status..."));
    QCOMPARE(page.pollTimer().interval(), 100);
    QVERIFY(page.pollTimer().isActive());

    struct Step {
        ServiceState state;
        bool running;
    };
    // StartPending is expected to look stopped: only Running counts as running.
    for (Step step : {Step{ServiceState::Stopped, false}, Step{ServiceState::Running, true},
                      Step{ServiceState::StartPending, false}}) {
        world.registry.services["CorvantisSvc"].state = step.state;
        page.OnTimer();
        QCOMPARE(red->isHidden(), step.running);
        QCOMPARE(green->isHidden(), !step.running);
        QCOMPARE(text->text(), step.running ? QString("Corvantis protect service is running.")
                                            : QString("Corvantis protect service is stopped."));
        QCOMPARE(button->text(),
                 step.running ? QString("Stop protect service") : QString("Start protect service"));
        // The shared state keeps running as an int, 1 or 0, which the tray menu reads as well.
        QCOMPARE(context.state.serviceRunning, step.running ? 1 : 0);
        // After any poll the timer slows to 3000 ms and keeps running.
        QCOMPARE(page.pollTimer().interval(), 3000);
        QVERIFY(page.pollTimer().isActive());
    }
}

void PanelWidgetsTest::runStatusButtonStartsAndStops() {
    PanelWorld world;
    panel::PanelContext context(world.services());
    panel::CPageRunStatus page(context);
    auto* button = child<QPushButton>(&page, "serviceButton");
    auto* text = child<QLabel>(&page, "statusText");
    page.OnTimer();
    // The first poll saw the default Stopped state, so this click starts the service.
    button->click();
    QCOMPARE(world.registry.countCalls("start CorvantisSvc"), 1u);
    QVERIFY(button->isEnabled());
    // After a command the poll runs at 200 ms, so the new state shows soon; the next OnTimer reads
    // it.
    QCOMPARE(page.pollTimer().interval(), 200);
    page.OnTimer();
    QCOMPARE(text->text(), QString("Corvantis protect service is running."));
    button->click();
    QCOMPARE(world.registry.countCalls("stop CorvantisSvc"), 1u);
    page.OnTimer();
    QCOMPARE(text->text(), QString("Corvantis protect service is stopped."));
    QVERIFY(world.messages->shown.isEmpty());

    // A service that is not installed: the page says so instead of doing nothing.
    world.registry.services.clear();
    // With the service gone, the click reports that it is not installed instead of calling the
    // manager.
    button->click();
    QCOMPARE(world.messages->shown,
             QStringList{"The protect service CorvantisSvc is not installed."});
    // A service that cannot be found is shown as stopped.
    page.OnTimer();
    QCOMPARE(text->text(), QString("Corvantis protect service is stopped."));
}

// The built-in service manager lets only root start and stop the service: a member sees its state,
// is told on the page, and Save says that the change applies at the next start instead of
// offering a restart that cannot happen.
void PanelWidgetsTest::withoutStartAndStopThePageAndSaveSaySo() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n[protection]\n/srv/*=cat:\n");
    world.registry.services["CorvantisSvc"].state = ServiceState::Running;
    world.registry.callerMayStartAndStop = false;
    Panel panel(world);
    panel::CPageRunStatus* page = panel.dlg().runStatusPage();
    auto* note = child<QLabel>(page, "noControlNote");
    auto* button = child<QPushButton>(page, "serviceButton");
    // The note stays hidden until a poll has learned that the caller may not start or stop the
    // service.
    QVERIFY(note->isHidden());
    page->OnTimer();
    QCOMPARE(child<QLabel>(page, "statusText")->text(),
             QString("Corvantis protect service is running."));
    QVERIFY(!note->isHidden());
    QCOMPARE(note->text(), QString(panel::kNoControlNote));
    QVERIFY(!button->isEnabled());

    // This yes would answer a restart question; the message list and the zero stop and start
    // counts below prove that none is asked.
    world.messages->answers = {true};
    child<QPushButton>(panel.dlg().protectedFilesPage(), "save")->click();
    QCOMPARE(world.messages->shown, QStringList{panel::kSavedForNextStartMessage});
    QCOMPARE(world.registry.countCalls("stop CorvantisSvc"), 0u);
    QCOMPARE(world.registry.countCalls("start CorvantisSvc"), 0u);

    // Where the manager lets the user try (systemd), the button and the restart are offered.
    world.registry.callerMayStartAndStop = true;
    page->OnTimer();
    QVERIFY(note->isHidden());
    QVERIFY(button->isEnabled());
    world.messages->shown.clear();
    child<QPushButton>(panel.dlg().protectedFilesPage(), "save")->click();
    // The yes queued earlier was never used up, so it answers this restart question and the
    // restart stops the service once.
    QCOMPARE(world.messages->shown.value(0), QString(panel::kRestartQuestion));
    QCOMPARE(world.registry.countCalls("stop CorvantisSvc"), 1u);
}

void PanelWidgetsTest::antiTrojanInitialBox_data() {
    // Only a trimmed "no" in any case turns the box off; a missing key or any other value leaves
    // it on.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("checked");
    QTest::newRow("absent") << QByteArray() << true;
    QTest::newRow("YES") << QByteArray("TjDfd=YES\n") << true;
    QTest::newRow("no, any case, blanks") << QByteArray("TjDfd= No \n") << false;
    QTest::newRow("other") << QByteArray("TjDfd=off\n") << true;
}

void PanelWidgetsTest::antiTrojanInitialBox() {
    QFETCH(QByteArray, line);
    QFETCH(bool, checked);
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n" + line.toStdString());
    Panel panel(world);
    QCOMPARE(child<QCheckBox>(panel.dlg().antiTrojanPage(), "protectAll")->isChecked(), checked);
    // exeProtection mirrors the box as 1 or 0.
    QCOMPARE(panel.state().exeProtection, checked ? 1 : 0);
    QCOMPARE(panel.state().antiTrojanPageRef, panel.dlg().antiTrojanPage());
    // Reading the setting at start never calls the engine.
    QVERIFY(world.engine->exeDfd.empty());
}

void PanelWidgetsTest::antiTrojanApplyAndTrayToggle() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n");
    Panel panel(world);
    panel::CPageAntiTrojan* page = panel.dlg().antiTrojanPage();
    auto* box = child<QCheckBox>(page, "protectAll");

    // Clearing the box changes nothing until Apply.
    box->setChecked(false);
    // The box alone writes nothing and leaves the shared state at 1.
    QVERIFY(!iniHas(world, "TjDfd=NO"));
    QCOMPARE(panel.state().exeProtection, 1);
    QVERIFY(world.engine->exeDfd.empty());

    child<QPushButton>(page, "apply")->click();
    QVERIFY(iniHas(world, "TjDfd=NO"));
    QCOMPARE(world.engine->exeDfd, std::vector<int>{0});
    QCOMPARE(panel.state().exeProtection, 0);
    QCOMPARE(world.messages->shown, QStringList{kApplied});
    panel.dlg().RebuildTrayMenu();
    // Action 2 is "Protect executable files" (entries 0 and 1 are the Stop entry and a separator),
    // now unchecked after Apply.
    QVERIFY(!panel.dlg().trayMenu()->actions().at(2)->isChecked());

    // The tray toggle stores, applies and keeps the box in step, without a message.
    panel.dlg().OnTrayCommand(panel::kTrayProtectExecutables);
    QVERIFY(box->isChecked());
    QVERIFY(page->protectAll());
    QVERIFY(iniHas(world, "TjDfd=YES"));
    // The engine gets one call per change, so the list grows to 0 then 1.
    QCOMPARE(world.engine->exeDfd, (std::vector<int>{0, 1}));
    panel.dlg().OnTrayCommand(panel::kTrayProtectExecutables);
    QVERIFY(!box->isChecked());
    QVERIFY(iniHas(world, "TjDfd=NO"));
    // The list still holds only the Apply message: the tray toggle shows none.
    QCOMPARE(world.messages->shown, QStringList{kApplied});
}

void PanelWidgetsTest::settingsReadOnlyWithoutGroup() {
    PanelWorld world;
    world.mayChangeSettings = false;
    const std::string ini = "[Advanced]\nFirstRun=NO\nTjDfd=YES\nDataAlert=YES\n";
    world.writeIni(ini);
    Panel panel(world);
    panel::CPageAntiTrojan* trojan = panel.dlg().antiTrojanPage();
    panel::CPageWarningAlarm* alarm = panel.dlg().warningAlarmPage();
    QVERIFY(!child<QCheckBox>(trojan, "protectAll")->isEnabled());
    QVERIFY(!child<QRadioButton>(alarm, "ask")->isEnabled());
    QVERIFY(child<QLineEdit>(alarm, "smtpServer")->isReadOnly());

    child<QPushButton>(trojan, "apply")->click();
    panel.dlg().OnTrayCommand(panel::kTrayProtectExecutables);
    child<QPushButton>(alarm, "apply")->click();
    child<QPushButton>(alarm, "browse")->click();
    // Four refusals, one for each of the trojan Apply, the tray toggle, the alarm Apply and
    // Browse, and each names the group.
    QCOMPARE(world.messages->shown.size(), 4);
    for (const QString& message : world.messages->shown)
        QVERIFY2(message.contains("members of the group \"corvantis\""), qPrintable(message));
    // The settings file must stay byte for byte as written.
    QCOMPARE(world.ini(), ini);
    QCOMPARE(panel.state().exeProtection, 1);
    QVERIFY(world.engine->exeDfd.empty() && world.engine->hidePopups.empty());
}

// Settings this user cannot read are not shown as defaults: each settings page says that only
// members may view them, and no first-run question is asked from a made-up FirstRun.
void PanelWidgetsTest::unreadableSettingsAreNotShown() {
    PanelWorld world;
    world.mayChangeSettings = false;
    world.maySeeSettings = false;
    // A yes is queued so a first-run question, if one were asked, would be accepted; the empty
    // list below proves none was.
    world.messages->answers = {true};
    Panel panel(world);
    QVERIFY(world.messages->shown.isEmpty());
    // With unreadable settings the three settings pages are never built.
    QVERIFY(!panel.dlg().protectedFilesPage() && !panel.dlg().antiTrojanPage() &&
            !panel.dlg().warningAlarmPage());
    // The tab count stays at 4: the three settings tabs hold notices instead of pages.
    QCOMPARE(panel.dlg().tabs()->count(), 4);
    QVERIFY(panel.dlg().tabs()->widget(0) == panel.dlg().runStatusPage());
    for (int tab = 1; tab < 4; ++tab) {
        auto* notice = qobject_cast<QLabel*>(panel.dlg().tabs()->widget(tab));
        QVERIFY(notice);
        QVERIFY2(notice->text().startsWith("The Corvantis settings can be viewed only by the "
                                           "members of the group \"corvantis\"."),
                 qPrintable(notice->text()));
    }
    // The tray's switch still says why it cannot change anything.
    panel.dlg().OnTrayCommand(panel::kTrayProtectExecutables);
    // The tray toggle still gives exactly one message, naming the group.
    QCOMPARE(world.messages->shown.size(), 1);
    QVERIFY(world.messages->shown.first().contains("members of the group \"corvantis\""));
}

void PanelWidgetsTest::warningAlarmResetAndApply_data() {
    // DataAlert asks only for exactly "YES"; any other value denies and is written back unchanged,
    // and a missing key is written empty. MailLog takes "yes" in any case with blanks and is
    // written as YES, otherwise NO. hidePopup is 0 when asking and 1 when denying.
    QTest::addColumn<QByteArray>("advanced");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("mails");
    QTest::addColumn<QByteArray>("writtenAlert");
    QTest::addColumn<QByteArray>("writtenMail");
    QTest::addColumn<int>("hidePopup");
    QTest::newRow("no DataAlert: deny, written empty")
        << QByteArray() << false << false << QByteArray("DataAlert=") << QByteArray("MailLog=NO")
        << 1;
    QTest::newRow("yes in lower case: deny, written back unchanged")
        << QByteArray("DataAlert=yes\n") << false << false << QByteArray("DataAlert=yes")
        << QByteArray("MailLog=NO") << 1;
    QTest::newRow("YES: ask") << QByteArray("DataAlert=YES\n") << true << false
                              << QByteArray("DataAlert=YES") << QByteArray("MailLog=NO") << 0;
    QTest::newRow("MailLog yes with blanks: on, rewritten YES")
        << QByteArray("DataAlert=NO\nMailLog=  yes \n") << false << true
        << QByteArray("DataAlert=NO") << QByteArray("MailLog=YES") << 1;
}

void PanelWidgetsTest::warningAlarmResetAndApply() {
    QFETCH(QByteArray, advanced);
    QFETCH(bool, asks);
    QFETCH(bool, mails);
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\nMailAddr=a@b.c\n" + advanced.toStdString());
    Panel panel(world);
    panel::CPageWarningAlarm* page = panel.dlg().warningAlarmPage();
    QCOMPARE(child<QRadioButton>(page, "ask")->isChecked(), asks);
    QCOMPARE(child<QRadioButton>(page, "deny")->isChecked(), !asks);
    QCOMPARE(child<QCheckBox>(page, "mailWarnings")->isChecked(), mails);
    QCOMPARE(child<QLineEdit>(page, "mailAddress")->text(), QString("a@b.c"));

    // Edits not applied are lost by Reset (Escape in the page); Enter applies.
    child<QLineEdit>(page, "mailAddress")->setText("x@y.z");
    // Escape resets the page to the stored values, dropping the typed address.
    QTest::keyClick(page, Qt::Key_Escape);
    QCOMPARE(child<QLineEdit>(page, "mailAddress")->text(), QString("a@b.c"));

    // Return applies the page as the Apply button does, writing the values restored by the reset.
    QTest::keyClick(page, Qt::Key_Return);
    QFETCH(QByteArray, writtenAlert);
    QFETCH(QByteArray, writtenMail);
    QVERIFY2(iniHas(world, writtenAlert.toStdString()), world.ini().c_str());
    QVERIFY(iniHas(world, writtenMail.toStdString()));
    QVERIFY(iniHas(world, "MailAddr=a@b.c"));
    QFETCH(int, hidePopup);
    // Each Apply passes the alarm choice to the engine exactly once.
    QCOMPARE(world.engine->hidePopups, std::vector<int>{hidePopup});
    QCOMPARE(world.messages->shown, QStringList{kApplied});
}

void PanelWidgetsTest::warningAlarmRadioApply() {
    PanelWorld world;
    // Lower-case "yes" starts the page on deny, so clicking Ask is a real change.
    world.writeIni("[Advanced]\nFirstRun=NO\nDataAlert=yes\n");
    Panel panel(world);
    panel::CPageWarningAlarm* page = panel.dlg().warningAlarmPage();
    child<QLineEdit>(page, "smtpServer")->setText("mail.example.org");
    child<QRadioButton>(page, "ask")->click();
    // values() reads the fields as they are now, before anything is applied.
    QCOMPARE(page->values().smtpServer, QString("mail.example.org"));
    child<QPushButton>(page, "apply")->click();
    QVERIFY(iniHas(world, "DataAlert=YES"));
    QVERIFY(iniHas(world, "MailServer=mail.example.org"));
    // Choosing Ask sends 0 to hidePopup and writes DataAlert in upper case.
    QCOMPARE(world.engine->hidePopups, std::vector<int>{0});
    // Keys go in the order DataAlert, LogPath, MailAddr, MailServer, MailUser, MailPass, MailLog.
    const std::string ini = world.ini();
    // Each key's first position must not come before the previous key's, for example "LogPath=" at
    // or after "DataAlert=".
    size_t last = 0;
    for (const char* key : {"DataAlert=", "LogPath=", "MailAddr=", "MailServer=", "MailUser=",
                            "MailPass=", "MailLog="}) {
        const size_t at = ini.find(key);
        QVERIFY2(at != std::string::npos && at >= last, key);
        last = at;
    }
}

void PanelWidgetsTest::logFolderDefaultsToWarnLog() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n");
    Panel panel(world);
    // With no LogPath stored, the folder defaults to WarnLog in the program directory, with a
    // trailing slash.
    const QString expected = QString::fromStdString(world.dir.path().string()) + "/WarnLog/";
    QVERIFY(std::filesystem::is_directory(world.dir.path() / "WarnLog"));
    QCOMPARE(child<QLineEdit>(panel.dlg().warningAlarmPage(), "logFolder")->text(), expected);
    // The default folder is created and shown at start but only written to the file by Apply.
    QVERIFY(!iniHas(world, "LogPath=" + expected.toStdString()));
    child<QPushButton>(panel.dlg().warningAlarmPage(), "apply")->click();
    QVERIFY(iniHas(world, "LogPath=" + expected.toStdString()));
}

void PanelWidgetsTest::viewLogAndBrowse() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\nLogPath=/var/log/corvantis/\n");
    Panel panel(world);
    panel::CPageWarningAlarm* page = panel.dlg().warningAlarmPage();
    auto* folder = child<QLineEdit>(page, "logFolder");
    // Typed but neither applied nor taken in by a radio: View Log opens the folder shown before.
    folder->setText("/srv/typed/");
    child<QPushButton>(page, "viewLog")->click();
    QCOMPARE(world.openedFolders, QStringList{"/var/log/corvantis/"});
    QVERIFY(world.messages->shown.isEmpty());

    // A browse result of false counts as cancelled: the field keeps its text.
    world.browseResult = {false, {}};
    child<QPushButton>(page, "browse")->click();
    QCOMPARE(folder->text(), QString("/srv/typed/"));
    // The log folder's own question, starting at the folder shown.
    QCOMPARE(world.browseQuestions,
             QStringList{"Save warning messages to / Please select the folder for the warning "
                         "messages / /srv/typed/"});
    // A chosen folder replaces the field and becomes the one View Log opens.
    world.browseResult = {true, "/srv/chosen/"};
    child<QPushButton>(page, "browse")->click();
    QCOMPARE(folder->text(), QString("/srv/chosen/"));
    child<QPushButton>(page, "viewLog")->click();
    QCOMPARE(world.openedFolders.last(), QString("/srv/chosen/"));

    // Nothing to open the folder with, or the file manager would not start: said, not silent.
    world.folderOpens = false;
    child<QPushButton>(page, "viewLog")->click();
    QCOMPARE(world.messages->shown, QStringList{"The folder /srv/chosen/ could not be opened."});
    world.fileManagerInstalled = false;
    child<QPushButton>(page, "viewLog")->click();
    // 3 calls: the first view, the chosen folder, the failed open; with no file manager the page
    // reports it without calling openFolder.
    QCOMPARE(world.openedFolders.size(), 3);
    QCOMPARE(world.messages->shown.last(),
             QString("There is no file manager on this desktop to show the folder /srv/chosen/."));
}

void PanelWidgetsTest::mailConnectionFields_data() {
    // A missing mode shows AUTO but stays empty when written; a known mode in lower case is
    // written as the mode; an unknown value is shown and kept as it stands; an empty choice leaves
    // the box alone.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("choose");  // empty: leave the box
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("missing: AUTO shown, stays missing")
        << QByteArray() << "AUTO" << QString() << QByteArray("MailSecurity=\n");
    QTest::newRow("missing, TLS chosen") << QByteArray() << "AUTO"
                                         << "TLS" << QByteArray("MailSecurity=TLS\n");
    QTest::newRow("lower case: shown and written as the mode")
        << QByteArray("MailSecurity=starttls\n") << "STARTTLS" << QString()
        << QByteArray("MailSecurity=STARTTLS\n");
    QTest::newRow("misspelt: shown and kept as it stands")
        << QByteArray("MailSecurity=SSL\n") << "SSL" << QString()
        << QByteArray("MailSecurity=SSL\n");
    QTest::newRow("AUTO chosen over NONE") << QByteArray("MailSecurity=NONE\n") << "NONE"
                                           << "AUTO" << QByteArray("MailSecurity=AUTO\n");
}

// Port, security mode and CA file beside the server; the password is masked.
void PanelWidgetsTest::mailConnectionFields() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, shown);
    QFETCH(QString, choose);
    QFETCH(QByteArray, written);
    PanelWorld world;
    world.writeIni(
        "[Advanced]\nFirstRun=NO\nMailPass=secret\nMailPort=587\n"
        "MailCAFile=/etc/ssl/company.pem\n" +
        stored.toStdString());
    Panel panel(world);
    panel::CPageWarningAlarm* page = panel.dlg().warningAlarmPage();
    auto* password = child<QLineEdit>(page, "password");
    // The password field masks what is typed, though the stored password fills it.
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->text(), QString("secret"));
    auto* port = child<QLineEdit>(page, "mailPort");
    auto* security = child<QComboBox>(page, "mailSecurity");
    QCOMPARE(port->text(), QString("587"));
    QCOMPARE(security->currentText(), shown);
    QCOMPARE(child<QLineEdit>(page, "mailCAFile")->text(), QString("/etc/ssl/company.pem"));
    // Values longer than their fields show their beginning.
    for (const char* name : {"mailCAFile", "mailPort", "logFolder", "smtpServer"})
        QCOMPARE(child<QLineEdit>(page, name)->cursorPosition(), 0);

    // A port is a number from 1 to 65535: other keys do not get in.
    port->clear();
    // The field takes digits only, so "4x65" becomes "465".
    QTest::keyClicks(port, "4x65");
    QCOMPARE(port->text(), QString("465"));
    if (!choose.isEmpty())
        security->setCurrentText(choose);
    // The test mail uses the fields as they are, before Apply.
    child<QPushButton>(page, "sendTestMail")->click();
    QCOMPARE(world.mailTester->runs.size(), 1u);
    QCOMPARE(world.mailTester->runs.front().port, QString("465"));
    QCOMPARE(world.mailTester->runs.front().caFile, QString("/etc/ssl/company.pem"));
    child<QPushButton>(page, "apply")->click();
    QVERIFY2(iniHas(world, "MailPort=465"), world.ini().c_str());
    // The expected text ends with a newline, so the whole value must match; for a missing mode
    // that is "MailSecurity=" with nothing after it.
    QVERIFY2(world.ini().find(written.toStdString()) != std::string::npos, world.ini().c_str());
    QVERIFY(iniHas(world, "MailCAFile=/etc/ssl/company.pem"));
}

void PanelWidgetsTest::sendTestMail() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\nMailServer=stored.example.org\n");
    Panel panel(world);
    panel::CPageWarningAlarm* page = panel.dlg().warningAlarmPage();
    child<QLineEdit>(page, "mailAddress")->setText("me@example.org");
    child<QLineEdit>(page, "smtpServer")->setText("typed.example.org");
    child<QLineEdit>(page, "userName")->setText("me");
    child<QLineEdit>(page, "password")->setText("pw");
    auto* button = child<QPushButton>(page, "sendTestMail");
    button->click();
    QCOMPARE(world.mailTester->runs.size(), 1u);
    const panel::MailTestSettings& sent = world.mailTester->runs.front();
    QCOMPARE(sent.server, QString("typed.example.org"));
    // Joining the three fields checks them in one comparison.
    QCOMPARE(sent.address + sent.user + sent.password, QString("me@example.orgmepw"));
    QCOMPARE(world.messages->shown, QStringList{"A test mail was sent to me@example.org."});

    // A failed outcome's text is shown after a blank line below the failure message.
    world.mailTester->outcome = {false, "535 5.7.8 Authentication credentials invalid"};
    button->click();
    QCOMPARE(world.messages->shown.last(), QString("The test mail could not be sent.\n\n"
                                                   "535 5.7.8 Authentication credentials invalid"));
    // The button is usable again after a failure.
    QVERIFY(button->isEnabled());
    // Sending a test mail never stores the server typed for it.
    QVERIFY(!iniHas(world, "MailServer=typed.example.org"));
}

void PanelWidgetsTest::firstRun_data() {
    // "-" means no settings file is written. The tray column sets trayAvailable, the asked column
    // says whether the first-run question must appear, and visible and tab give how the window
    // ends up.
    QTest::addColumn<QByteArray>("ini");  // "-" for no file
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("tab");
    QTest::newRow("no file, No") << QByteArray("-") << false << true << true << false << 0;
    QTest::newRow("no file, Yes") << QByteArray("-") << true << true << true << true << 1;
    // A missing file or FirstRun=YES asks; a Yes opens the window on tab 1.
    QTest::newRow("FirstRun=YES, Yes")
        << QByteArray("[Advanced]\nFirstRun=YES\n") << true << true << true << true << 1;
    // Lower-case "no" also counts as not the first run, so nothing is asked.
    QTest::newRow("not the first run")
        << QByteArray("[Advanced]\nFirstRun=no\n") << true << true << false << false << 0;
    // Without a tray the window is shown even though nothing is asked.
    QTest::newRow("no tray: window shown")
        << QByteArray("[Advanced]\nFirstRun=NO\n") << false << false << false << true << 0;
}

void PanelWidgetsTest::firstRun() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, answer);
    QFETCH(bool, tray);
    QFETCH(bool, asked);
    PanelWorld world;
    if (ini != "-")
        world.writeIni(ini.toStdString());
    world.trayAvailable = tray;
    world.messages->answers.push_back(answer);
    bool writtenBeforeAnswer = false;
    // Records whether FirstRun=NO was already in the file when the question appeared.
    world.messages->onQuestion = [&] { writtenBeforeAnswer = iniHas(world, "FirstRun=NO"); };
    Panel panel(world);
    QCOMPARE(world.messages->shown.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(world.messages->shown.front(),
                 QString("Corvantis can protect your important files and folders from malicious "
                         "access,\r\n\t\t\twould you like to select a folder to protect?"));
        QVERIFY(writtenBeforeAnswer);
    }
    QCOMPARE(panel.state().firstRunAccepted, asked && answer);
    // QTEST compares against the current row's column of that name.
    QTEST(panel.dlg().isVisible(), "visible");
    QTEST(panel.dlg().tabs()->currentIndex(), "tab");
    // A tray icon object exists even when no tray is available.
    QVERIFY(panel.dlg().trayIcon() != nullptr);
}

void PanelWidgetsTest::trayMenu() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n");
    Panel panel(world);
    panel::CCorvantisDlg& dlg = panel.dlg();
    QCOMPARE(dlg.trayIcon()->toolTip(), QString("Corvantis"));

    // Before the first poll the service counts as running: the menu offers Stop.
    dlg.RebuildTrayMenu();
    QStringList texts;
    for (QAction* action : dlg.trayMenu()->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    // Seven entries: three separators between the service, protection, open and exit entries.
    QCOMPARE(texts, (QStringList{"Stop protect service", "-", "Protect executable files", "-",
                                 "Open Corvantis", "-", "Exit"}));
    // Protection is on because TjDfd is absent, which counts as on.
    QVERIFY(dlg.trayMenu()->actions().at(2)->isChecked());

    // Start while the flag says running, and Stop while it says stopped, do nothing.
    dlg.OnTrayCommand(panel::kTrayStart);
    panel.state().serviceRunning = 0;
    dlg.OnTrayCommand(panel::kTrayStop);
    QCOMPARE(world.registry.countCalls("start CorvantisSvc") +
                 world.registry.countCalls("stop CorvantisSvc"),
             0u);
    // Start sets the flag whatever the manager says.
    dlg.OnTrayCommand(panel::kTrayStart);
    QCOMPARE(world.registry.countCalls("start CorvantisSvc"), 1u);
    QCOMPARE(panel.state().serviceRunning, 1);
    dlg.RebuildTrayMenu();
    QCOMPARE(dlg.trayMenu()->actions().first()->text(), QString("Stop protect service"));

    // A single click does not show the window; it only changes the tooltip.
    dlg.OnTrayNotify(QSystemTrayIcon::Trigger);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.trayIcon()->toolTip(), QString("Corvantis Duveravav"));
    // A double click shows the window.
    dlg.OnTrayNotify(QSystemTrayIcon::DoubleClick);
    QVERIFY(dlg.isVisible());
    dlg.hide();
    dlg.OnTrayCommand(panel::kTrayOpen);
    QVERIFY(dlg.isVisible());

    // Exit leaves the service alone and ends the program.
    QSignalSpy exit(&dlg, &panel::CCorvantisDlg::exitRequested);
    dlg.OnTrayCommand(panel::kTrayExit);
    QCOMPARE(exit.count(), 1);
    // On Exit the tray icon is hidden before the program ends.
    QVERIFY(!dlg.trayIcon()->isVisible());
    QCOMPARE(world.registry.countCalls("stop CorvantisSvc"), 0u);
}

void PanelWidgetsTest::hidesInsteadOfClosing() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n");
    for (const QStringList& arguments : {QStringList{}, QStringList{"-Embedding"}}) {
        Panel panel(world, arguments);
        panel::CCorvantisDlg& dlg = panel.dlg();
        // Only the "-Embedding" argument creates the automation proxy.
        QCOMPARE(dlg.m_pAutoProxy != nullptr, !arguments.isEmpty());
        QSignalSpy exit(&dlg, &panel::CCorvantisDlg::exitRequested);
        // The unary plus turns each captureless lambda into a plain function pointer, so the
        // braced list has one element type.
        for (auto close : {+[](QDialog& d) { d.close(); }, +[](QDialog& d) { d.reject(); },
                           +[](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); },
                           +[](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }}) {
            dlg.ShowMainWindow();
            close(dlg);
            // Closing, rejecting, Return and Escape each only hide the window, whatever the
            // arguments.
            QVERIFY(!dlg.isVisible());
        }
        QCOMPARE(exit.count(), 0);
    }

    // Without a tray the window stays reachable: Escape keeps it, closing ends the program.
    world.trayAvailable = false;
    Panel panel(world);
    QSignalSpy exit(&panel.dlg(), &panel::CCorvantisDlg::exitRequested);
    QVERIFY(panel.dlg().isVisible());
    // Without a tray, reject (Escape) leaves the window visible, and close asks the program to
    // end.
    panel.dlg().reject();
    QVERIFY(panel.dlg().isVisible());
    panel.dlg().close();
    QCOMPARE(exit.count(), 1);
}

void PanelWidgetsTest::textsFitTheirWindows() {
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n");
    Panel panel(world);
    panel.dlg().ShowMainWindow();
    panel::CAboutDlg about(&panel.dlg());
    about.show();
    // The About box and every tab's page are checked as windows of their own.
    QList<QWidget*> windows{&about};
    for (int i = 0; i < panel.dlg().tabs()->count(); ++i) {
        panel.dlg().tabs()->setCurrentIndex(i);
        windows << panel.dlg().tabs()->widget(i);
    }
    for (QWidget* window : windows) {
        window->show();
        QCoreApplication::processEvents();
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // Only visible labels and buttons with a non-empty minimum size are checked.
            if (!widget->isVisible() || widget->minimumSizeHint().isEmpty() ||
                !(qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)))
                continue;
            const QString what =
                widget->metaObject()->className() + QString(" ") +
                (qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                               : qobject_cast<QAbstractButton*>(widget)->text());
            // A widget narrower or shorter than its minimum hint would cut its text.
            QVERIFY2(widget->width() >= widget->minimumSizeHint().width() &&
                         widget->height() >= widget->minimumSizeHint().height(),
                     qPrintable(what + " is cut"));
            // The widget's rectangle is mapped into the window's coordinates and must lie fully
            // inside it.
            const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
            QVERIFY2(window->rect().contains(inWindow), qPrintable(what + " is outside"));
        }
    }
    // The main window is 332 by 200 dialog units, converted to pixels through its font.
    QCOMPARE(panel.dlg().size(), panel::DialogUnits(panel.dlg().font()).size(332, 200));
}

void PanelWidgetsTest::trayIconSaysWhenNoWarningDialogIsConnected() {
    // The engine's presence file beside the prompt socket, as the engine writes it.
    const std::string presence = platform::promptPresencePath(platform::promptSocketPath());
    std::filesystem::create_directories(std::filesystem::path(presence).parent_path());
    // Written before the panel starts, so the tray shows the no-agent warning from the start.
    QVERIFY(platform::writePromptPresence(presence, platform::kAgentMissing));
    PanelWorld world;
    world.writeIni("[Advanced]\nFirstRun=NO\n");
    Panel panel(world);
    QSystemTrayIcon* tray = panel.dlg().trayIcon();
    QCOMPARE(tray->toolTip(), QString::fromLatin1(panel::kTrayTipNoAgent));
    QVERIFY(tray->property("agentWarning").toBool());
    // The icon's cache key is kept to prove below that the icon itself changes, not just the
    // tooltip.
    const qint64 warningIcon = tray->icon().cacheKey();

    // The agent connects: the look follows within the tray's next look.
    QVERIFY(platform::writePromptPresence(presence, platform::kAgentConnected));
    // The tray reads the presence file on its own schedule, so the change is waited for up to 10
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(tray->toolTip(), QString("Corvantis"), 10000);
    QVERIFY(!tray->property("agentWarning").toBool());
    QVERIFY(tray->icon().cacheKey() != warningIcon);
    QVERIFY(platform::writePromptPresence(presence, platform::kAgentMissing));
    QTRY_VERIFY_WITH_TIMEOUT(tray->property("agentWarning").toBool(), 10000);
    platform::removePromptPresence(presence);
    // A removed presence file is not taken as a warning: the tooltip returns to the plain name.
    QTRY_COMPARE_WITH_TIMEOUT(tray->toolTip(), QString("Corvantis"), 10000);
}

// QTEST_MAIN builds the application and runs every private slot; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(PanelWidgetsTest)
#include "panel_widgets_test.moc"
