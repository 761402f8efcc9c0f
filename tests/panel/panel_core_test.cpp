// The control panel's logic without widgets: section "Advanced", the first-run test, service
// control with its polling, the run-status views, the tray menu's content, the command line and
// refused setting changes.
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <QtTest>

#include "fake_service_manager.h"
#include "panel/advanced_settings.h"
#include "panel/command_line.h"
#include "panel/mail_test.h"
#include "panel/run_status.h"
#include "panel/service_control.h"
#include "panel/settings_change.h"
#include "panel/tray_menu.h"
#include "panel_fixture.h"
#include "platform/user_groups.h"

using platform::ServiceState;

// QtTest data columns and QFETCH need ServiceState registered as a metatype.
Q_DECLARE_METATYPE(platform::ServiceState)

namespace {

// The fake registry keys the service by this name, and the expected refusal texts and countCalls
// strings embed it.
constexpr char kService[] = "CorvantisSvc";

// ServiceControl gets a factory that opens the fake registry and a sleep callback that counts
// instead of waiting; registry and sleeps are declared before control, so they are built before
// it.
struct ControlWorld {
    fake::FakeServiceRegistry registry;
    // Each poll asks for one 500 ms sleep, so the 60 sleeps in the pending rows stand for 30
    // seconds of waiting.
    int sleeps = 0;
    panel::ServiceControl control{[this] { return registry.open(); },
                                  [this](std::chrono::milliseconds delay) {
                                      // On a mismatch QCOMPARE returns from this lambda, skipping
                                      // the count, and the running test function is still marked
                                      // failed.
                                      QCOMPARE(delay.count(), 500);
                                      ++sleeps;
                                  }};
    // Tests call this only in rows where the service counts as installed; rows that never call it
    // expect the "not installed" outcome.
    fake::FakeServiceRegistry::Service& service() { return registry.services[kService]; }
};

}  // namespace

// Each slot with a _data partner is table-driven: QtTest runs the _data slot, then the test once
// per row, with QFETCH and QTEST reading that row's columns.
class PanelCoreTest : public QObject {
    Q_OBJECT
  private slots:
    void readAdvancedValue_data();
    void readAdvancedValue();
    void writeAdvancedValueReportsFailure();
    void checkFirstRun_data();
    void checkFirstRun();
    void checkFirstRunWithoutWritableFile();
    void startProtectService_data();
    void startProtectService();
    void stopProtectService_data();
    void stopProtectService();
    void queryProtectService_data();
    void queryProtectService();
    void noServiceManager();
    void runStatusFollowsQuery_data();
    void runStatusFollowsQuery();
    void trayMenuEntries_data();
    void trayMenuEntries();
    void trayLookWarnsOnlyWhileQuestionsFindNobody_data();
    void trayLookWarnsOnlyWhileQuestionsFindNobody();
    void commandLine_data();
    void commandLine();
    void exeProtectionRefused();
    void groupMembership();
    void mailTestProgram_data();
    void mailTestProgram();
    void mailTestThatHangsIsEnded();
    void realMailTestCommand();
};

// The stored value is trimmed at both ends, keeps its case and inner blanks, and is cut to 99
// characters.
void PanelCoreTest::readAdvancedValue_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("expected");
    const QString ninetyNine = QString(99, 'a');
    QTest::newRow("absent") << QByteArray() << QString();
    QTest::newRow("case and inner blanks kept") << QByteArray("  Yes  Sir ") << "Yes  Sir";
    QTest::newRow("99 characters") << ninetyNine.toUtf8() << ninetyNine;
    QTest::newRow("100 characters cut") << (ninetyNine + "b").toUtf8() << ninetyNine;
    // U+00FC takes two bytes in UTF-8, so 150 of them are 300 bytes; the expected result is 99
    // whole characters, not 99 bytes, which would split a character.
    const QString umlauts = QString(150, QChar(0x00FC));  // two bytes each
    QTest::newRow("cut by characters, not bytes") << umlauts.toUtf8() << umlauts.left(99);
}

// A null row writes no file and reads back an empty string; the file says "[advanced]" and
// "LogPath" while the read asks for "logpath", so the lookup must ignore case.
void PanelCoreTest::readAdvancedValue() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, expected);
    paneltest::PanelWorld world;
    if (!stored.isNull())
        world.writeIni("[advanced]\nLogPath=" + stored.toStdString() + "\n");
    QCOMPARE(panel::ReadAdvancedValue("logpath"), expected);
}

// After a write and read-back, CORVANTIS_PROGRAM_DIR is pointed at a folder that does not exist,
// so the next write must report failure by returning false.
void PanelCoreTest::writeAdvancedValueReportsFailure() {
    paneltest::PanelWorld world;
    QVERIFY(panel::WriteAdvancedValue("TjDfd", "NO"));
    QCOMPARE(panel::ReadAdvancedValue("TjDfd"), QString("NO"));
    setenv("CORVANTIS_PROGRAM_DIR", world.dir.file("missing-folder").c_str(), 1);
    QVERIFY(!panel::WriteAdvancedValue("TjDfd", "YES"));
}

// Only "NO", in any case and with blanks around it, means the panel has run before; a missing
// file, a missing key, "YES" and any other text all count as a first run.
void PanelCoreTest::checkFirstRun_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("firstRun");
    QTest::newRow("no file") << QByteArray() << true;
    QTest::newRow("no key") << QByteArray("[Advanced]\nTjDfd=YES\n") << true;
    QTest::newRow("NO") << QByteArray("[Advanced]\nFirstRun=NO\n") << false;
    QTest::newRow("no, any case, blanks") << QByteArray("[Advanced]\nFirstRun=  nO \n") << false;
    QTest::newRow("YES") << QByteArray("[Advanced]\nFirstRun=YES\n") << true;
    QTest::newRow("other") << QByteArray("[Advanced]\nFirstRun=never\n") << true;
}

// Whatever the row, the first check leaves FirstRun reading as NO, so the second call returns
// false: checking also records the run.
void PanelCoreTest::checkFirstRun() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, firstRun);
    paneltest::PanelWorld world;
    if (!ini.isNull())
        world.writeIni(ini.toStdString());
    QCOMPARE(panel::CheckFirstRun(), firstRun);
    QCOMPARE(panel::normalizedSwitch(panel::ReadAdvancedValue("FirstRun")), QString("NO"));
    QVERIFY(!panel::CheckFirstRun());
}

// When the file cannot be written, the check reports no first run.
void PanelCoreTest::checkFirstRunWithoutWritableFile() {
    paneltest::PanelWorld world;
    setenv("CORVANTIS_PROGRAM_DIR", world.dir.file("missing-folder").c_str(), 1);
    QVERIFY(!panel::CheckFirstRun());
}

// starts counts start requests and sleeps counts 500 ms waits; a running service gets no request,
// a start that stays pending gives up after 60 polls, and a refused start or a missing service
// returns at once with its text and no polling.
void PanelCoreTest::startProtectService_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<ServiceState>("before");
    QTest::addColumn<ServiceState>("afterStart");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("stopped, starts") << true << ServiceState::Stopped << ServiceState::Running
                                     << false << true << 1 << 1 << QString();
    QTest::newRow("already running: no start request")
        << true << ServiceState::Running << ServiceState::Running << false << true << 0 << 0
        << QString();
    QTest::newRow("stays start-pending: 60 polls")
        << true << ServiceState::Stopped << ServiceState::StartPending << false << false << 1 << 60
        << QString();
    QTest::newRow("refused: reported, no polling")
        << true << ServiceState::Stopped << ServiceState::Running << true << false << 1 << 0
        << "The service manager could not start CorvantisSvc: Input/output error.";
    QTest::newRow("not installed")
        << false << ServiceState::Stopped << ServiceState::Running << false << false << 0 << 0
        << "The protect service CorvantisSvc is not installed.";
}

// The fake moves to stateAfterStart once started; failStart makes the start request itself fail.
void PanelCoreTest::startProtectService() {
    QFETCH(bool, installed);
    QFETCH(ServiceState, before);
    QFETCH(ServiceState, afterStart);
    QFETCH(bool, refuse);
    ControlWorld world;
    if (installed) {
        world.service().state = before;
        world.service().stateAfterStart = afterStart;
        world.service().failStart = refuse;
    }
    const panel::ServiceOutcome outcome = world.control.StartProtectService();
    QTEST(outcome.reached, "reached");
    QTEST(static_cast<int>(world.registry.countCalls("start CorvantisSvc")), "starts");
    QTEST(world.sleeps, "sleeps");
    QTEST(outcome.refusal, "refusal");
    // A start left pending is then read as -1 by QueryProtectService, as any pending state is.
    if (afterStart == ServiceState::StartPending && installed)
        QCOMPARE(world.control.QueryProtectService(), -1);
}

// Unlike a start, a stop that succeeds at once needs no sleep, so the state is checked before any
// wait; 100 pending answers outlast the 60-poll limit.
void PanelCoreTest::stopProtectService_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<ServiceState>("before");
    QTest::addColumn<int>("pendingAnswers");  // StopPending answers after the first query
    QTest::addColumn<bool>("reached");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("denied");  // polkit refuses the caller
    QTest::newRow("running, stops")
        << true << ServiceState::Running << 0 << true << 1 << 0 << QString() << false;
    QTest::newRow("stops after two polls")
        << true << ServiceState::Running << 2 << true << 1 << 2 << QString() << false;
    QTest::newRow("already stopped: no stop control, no polls")
        << true << ServiceState::Stopped << 0 << true << 0 << 0 << QString() << false;
    QTest::newRow("stays stop-pending: 60 polls")
        << true << ServiceState::Running << 100 << false << 1 << 60 << QString() << false;
    QTest::newRow("refused by polkit: said at once, no polls")
        << true << ServiceState::Running << 100 << false << 1 << 0
        << "The service manager could not stop CorvantisSvc: access denied (root and the members "
           "of group corvantis may do this)."
        << true;
    QTest::newRow("not installed") << false << ServiceState::Running << 0 << false << 0 << 0
                                   << "The protect service CorvantisSvc is not installed." << false;
}

// The first scripted answer is the state before, which decides whether a stop is sent; the
// StopPending answers follow, one per poll.
void PanelCoreTest::stopProtectService() {
    QFETCH(bool, installed);
    QFETCH(ServiceState, before);
    QFETCH(int, pendingAnswers);
    QFETCH(bool, denied);
    ControlWorld world;
    if (installed) {
        world.service().state = before;
        world.service().accessDenied = denied;
        world.service().scriptedQueries.push_back(before);
        for (int i = 0; i < pendingAnswers; ++i)
            world.service().scriptedQueries.push_back(ServiceState::StopPending);
    }
    const panel::ServiceOutcome outcome = world.control.StopProtectService();
    QTEST(outcome.reached, "reached");
    QTEST(static_cast<int>(world.registry.countCalls("stop CorvantisSvc")), "stops");
    QTEST(world.sleeps, "sleeps");
    QTEST(outcome.refusal, "refusal");
}

// Stopped gives 0 and Running gives 1; either pending state, or no installed service, gives -1.
void PanelCoreTest::queryProtectService_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<ServiceState>("state");
    QTest::addColumn<int>("result");
    QTest::newRow("stopped") << true << ServiceState::Stopped << 0;
    QTest::newRow("running") << true << ServiceState::Running << 1;
    QTest::newRow("start pending") << true << ServiceState::StartPending << -1;
    QTest::newRow("stop pending") << true << ServiceState::StopPending << -1;
    QTest::newRow("not installed") << false << ServiceState::Running << -1;
}

void PanelCoreTest::queryProtectService() {
    QFETCH(bool, installed);
    QFETCH(ServiceState, state);
    ControlWorld world;
    if (installed)
        world.service().state = state;
    QTEST(world.control.QueryProtectService(), "result");
}

// A factory that yields no manager makes every call fail without waiting: query -1, a start
// refusal with text, a stop not reached, no sleeps.
void PanelCoreTest::noServiceManager() {
    int sleeps = 0;
    panel::ServiceControl control([] { return std::unique_ptr<platform::ServiceManager>(); },
                                  [&](std::chrono::milliseconds) { ++sleeps; });
    QCOMPARE(control.QueryProtectService(), -1);
    QVERIFY(!control.StartProtectService().refusal.isEmpty());
    QVERIFY(!control.StopProtectService().reached);
    QCOMPARE(sleeps, 0);
}

// The stored serviceRunning follows the query but a pending state (-1) is kept as 0, so it shows
// as stopped with the start button; the green lamp is lit only while running.
void PanelCoreTest::runStatusFollowsQuery_data() {
    QTest::addColumn<ServiceState>("state");
    QTest::addColumn<int>("serviceRunning");
    QTest::addColumn<bool>("green");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    const QString running = "Corvantis protect service is running.";
    const QString stopped = "Corvantis protect service is stopped.";
    QTest::newRow("running") << ServiceState::Running << 1 << true << running
                             << "Stop protect service";
    QTest::newRow("stopped") << ServiceState::Stopped << 0 << false << stopped
                             << "Start protect service";
    QTest::newRow("pending shows stopped")
        << ServiceState::StartPending << 0 << false << stopped << "Start protect service";
}

// The red lamp is always the opposite of the green one.
void PanelCoreTest::runStatusFollowsQuery() {
    QFETCH(ServiceState, state);
    QFETCH(bool, green);
    ControlWorld world;
    world.service().state = state;
    panel::PanelState panelState;
    const panel::RunStatusView view = panel::pollProtectService(world.control, panelState);
    QTEST(panelState.serviceRunning, "serviceRunning");
    QCOMPARE(view.greenLamp, green);
    QCOMPARE(view.redLamp, !green);
    QTEST(view.text, "text");
    QTEST(view.button, "button");
    // With a manager that allows control, no note is shown and mayStartAndStop is set.
    QVERIFY(view.noControlNote.isEmpty() && panelState.mayStartAndStop);
    // A manager that lets this user neither start nor stop the service: the same state, and why
    // the button does nothing.
    world.registry.callerMayStartAndStop = false;
    // Without the right to start and stop, the state text stays the same, the fixed note is added
    // and the flag is cleared.
    const panel::RunStatusView without = panel::pollProtectService(world.control, panelState);
    QTEST(without.text, "text");
    QCOMPARE(without.noControlNote, QString(panel::kNoControlNote));
    QVERIFY(!panelState.mayStartAndStop);
    // The button acts on the flag: stop while running, start otherwise.
    panel::toggleProtectService(world.control, panelState);
    QCOMPARE(world.registry.countCalls(green ? "stop CorvantisSvc" : "start CorvantisSvc"), 1u);
}

void PanelCoreTest::trayMenuEntries_data() {
    QTest::addColumn<int>("serviceRunning");
    QTest::addColumn<int>("exeProtection");
    QTest::newRow("running, protecting") << 1 << 1;
    QTest::newRow("running, not protecting") << 1 << 0;
    QTest::newRow("stopped, protecting") << 0 << 1;
    QTest::newRow("stopped, not protecting") << 0 << 0;
}

// The first entry is start or stop by serviceRunning; the executable-protection entry is checkable
// and checked when exeProtection is non-zero; the empty entries sit between groups.
void PanelCoreTest::trayMenuEntries() {
    QFETCH(int, serviceRunning);
    QFETCH(int, exeProtection);
    panel::PanelState state;
    state.serviceRunning = serviceRunning;
    state.exeProtection = exeProtection;
    const std::vector<panel::TrayMenuEntry> expected{
        serviceRunning ? panel::TrayMenuEntry{32772, "Stop protect service"}
                       : panel::TrayMenuEntry{32771, "Start protect service"},
        {},
        {32773, "Protect executable files", true, exeProtection != 0},
        {},
        {32777, "Open Corvantis"},
        {},
        {32774, "Exit"},
    };
    QVERIFY(panel::trayMenuEntries(state) == expected);
}

// Only the presence word "missing" shows the warning with its own tip; "connected" changes the tip
// once visited, and "idle", "stopped-connected" or no file give the plain tip without warning.
void PanelCoreTest::trayLookWarnsOnlyWhileQuestionsFindNobody_data() {
    QTest::addColumn<QString>("presence");  // "-": no presence file
    QTest::addColumn<bool>("visited");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("warning");
    const QString noAgent = QString::fromLatin1(panel::kTrayTipNoAgent);
    QTest::newRow("no agent") << "missing" << false << noAgent << true;
    QTest::newRow("no agent, visited") << "missing" << true << noAgent << true;
    QTest::newRow("agent") << "connected" << false << "Corvantis" << false;
    QTest::newRow("agent, visited") << "connected" << true << "Corvantis Duveravav" << false;
    QTest::newRow("pop-ups hidden") << "idle" << false << "Corvantis" << false;
    QTest::newRow("service stopped") << "stopped-connected" << false << "Corvantis" << false;
    QTest::newRow("no file") << "-" << false << "Corvantis" << false;
}

void PanelCoreTest::trayLookWarnsOnlyWhileQuestionsFindNobody() {
    QFETCH(QString, presence);
    QFETCH(bool, visited);
    // The row "-" becomes nullopt, the case of no presence file at all.
    const std::optional<std::string> word =
        presence == "-" ? std::nullopt : std::optional<std::string>(presence.toStdString());
    const panel::TrayLook look = panel::trayLook(visited, word);
    QTEST(look.tip, "tip");
    QTEST(look.warning, "warning");
}

// A switch counts only with one leading "-" or "/", in any case; a bare word, a double dash or a
// lone "-" are not switches.
void PanelCoreTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("embedding");
    QTest::addColumn<bool>("automation");
    QTest::newRow("none") << QStringList{} << false << false;
    QTest::newRow("-Embedding") << QStringList{"-Embedding"} << true << false;
    QTest::newRow("/automation") << QStringList{"/automation"} << false << true;
    QTest::newRow("both, any case") << QStringList{"-EMBEDDING", "/Automation"} << true << true;
    QTest::newRow("not a switch") << QStringList{"Embedding", "--Embedding", "-"} << false << false;
}

void PanelCoreTest::commandLine() {
    QFETCH(QStringList, arguments);
    const panel::PanelCommandLine parsed = panel::parseCommandLine(arguments);
    QTEST(parsed.embedding, "embedding");
    QTEST(parsed.automation, "automation");
}

// With the second argument false the change is refused with a message naming group "corvantis";
// with it true but the folder missing, saving fails and says where.
void PanelCoreTest::exeProtectionRefused() {
    paneltest::PanelWorld world;
    world.writeIni("[Advanced]\nTjDfd=YES\n");
    panel::PanelState state;
    const panel::ChangeResult refused =
        panel::switchExeProtection(false, false, state, *world.engine);
    QVERIFY(!refused.done);
    QVERIFY(refused.message.contains("\"corvantis\""));
    setenv("CORVANTIS_PROGRAM_DIR", world.dir.file("missing-folder").c_str(), 1);
    const panel::ChangeResult unwritable =
        panel::switchExeProtection(false, true, state, *world.engine);
    QVERIFY(!unwritable.done);
    QVERIFY(unwritable.message.startsWith("The settings could not be saved in "));
    // Neither failure changes anything: exeProtection stays 1, the engine's exeDfd list stays
    // empty and the file keeps its text.
    QCOMPARE(state.exeProtection, 1);
    QVERIFY(world.engine->exeDfd.empty());
    QCOMPARE(world.ini(), std::string("[Advanced]\nTjDfd=YES\n"));
}

// A group that does not exist gives false; the name of the effective group from
// getgrgid(getegid()) must give true, and under root settings may always be changed.
void PanelCoreTest::groupMembership() {
    QVERIFY(!platform::userInGroup("corvantis-no-such-group"));
    const group* own = getgrgid(getegid());
    QVERIFY(own != nullptr);
    QVERIFY(platform::userInGroup(own->gr_name));
    if (platform::runsAsRoot())
        QVERIFY(panel::userMayChangeSettings());
}

// Exit 0 means sent with an empty report; on failure the report is the standard-error text or,
// without any, the last line of standard output.
void PanelCoreTest::mailTestProgram_data() {
    QTest::addColumn<QByteArray>("script");  // the stand-in program's body
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("report");
    QTest::newRow("delivered") << QByteArray("exit 0") << true << QString();
    QTest::newRow("refused: the reply on standard error")
        << QByteArray("echo 'AUTH LOGIN   535 auth failed' >&2; exit 1") << false
        << "AUTH LOGIN   535 auth failed";
    QTest::newRow("no standard error: the last line")
        << QByteArray("echo one; echo 'MailServer is empty'; exit 2") << false
        << "MailServer is empty";
}

// The script copies the file it is given to given.ini, so the test can see what the tester hands
// the program.
void PanelCoreTest::mailTestProgram() {
    QFETCH(QByteArray, script);
    paneltest::PanelWorld world;
    world.writeIni("[Advanced]\nMailPort=587\nMailServer=stored.example.org\nMailLog=NO\n");
    // The stand-in keeps the settings it was given where the test can read them.
    const std::string program = world.dir.file("corvantis-mail-test");
    writeWholeFile(program, "#!/bin/sh\ncp \"$CORVANTIS_PROGRAM_DIR/Corvantis.ini\" \"" +
                                world.dir.file("given.ini") + "\"\n" + script.toStdString() + "\n");
    // owner_all leaves mode 0700, making the script runnable by its owner.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    std::unique_ptr<panel::MailTester> tester = panel::programMailTester();
    std::optional<panel::MailTestOutcome> outcome;
    // Matching the expected lines: address, server, user, password, port, security, CA file.
    const panel::MailTestSettings entered{
        "me@example.org", "typed.example.org", "me", "pw", "2525", "NONE", ""};
    QVERIFY(tester->start(entered, [&](const panel::MailTestOutcome& o) { outcome = o; }));
    // A second start while the first program is still running is refused.
    QVERIFY(!tester->start(entered, [](const panel::MailTestOutcome&) {}));
    // QTRY_VERIFY keeps the event loop turning, so the completion callback can arrive.
    QTRY_VERIFY(outcome.has_value());
    QTEST(outcome->sent, "sent");
    QTEST(outcome->report, "report");
    const std::string given = readWholeFile(world.dir.file("given.ini"));
    // The entered settings reach the program instead of the stored ones, and MailLog is YES
    // although the file says NO.
    for (const char* line :
         {"MailPort=2525", "MailSecurity=NONE", "MailCAFile=", "MailServer=typed.example.org",
          "MailLog=YES", "MailAddr=me@example.org", "MailUser=me", "MailPass=pw"})
        QVERIFY2(given.find(std::string(line) + "\n") != std::string::npos, line);
    // The stored settings are not touched by a test.
    QVERIFY(world.ini().find("MailServer=stored.example.org") != std::string::npos);
}

// A test that gives no result is ended after the limit, and says after how long: the text is
// made from the same limit as the wait.
void PanelCoreTest::mailTestThatHangsIsEnded() {
    // The script uses exec, so the shell becomes sleep and ending the process ends the wait
    // itself.
    paneltest::PanelWorld world;
    const std::string program = world.dir.file("corvantis-mail-test");
    writeWholeFile(program, "#!/bin/sh\necho connecting\nexec sleep 60\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // A 300 ms limit shows up as "0.3 seconds" in the report; the 20 s QTRY timeout leaves room
    // for ending the process.
    std::unique_ptr<panel::MailTester> tester =
        panel::programMailTester(std::chrono::milliseconds(300));
    std::optional<panel::MailTestOutcome> outcome;
    QVERIFY(tester->start({"me@example.org", "127.0.0.1", "me", "pw", "", "", ""},
                          [&](const panel::MailTestOutcome& o) { outcome = o; }));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
    QVERIFY(!outcome->sent);
    QCOMPARE(outcome->report,
             QString("The mail test gave no result within 0.3 seconds and was ended."));
    // The default kMailTestLimit reads as 120 seconds.
    QCOMPARE(panel::mailTestTimedOutText(panel::kMailTestLimit),
             QString("The mail test gave no result within 120 seconds and was ended."));
}

void PanelCoreTest::realMailTestCommand() {
    // The real corvantis-mail-test, beside the panel as installed, against a closed local port.
    paneltest::PanelWorld world;
    world.writeIni("[Advanced]\nMailPort=1\nMailSecurity=NONE\n");
    std::filesystem::create_symlink(MAIL_TEST_COMMAND, world.dir.file("corvantis-mail-test"));
    std::unique_ptr<panel::MailTester> tester = panel::programMailTester();
    std::optional<panel::MailTestOutcome> outcome;
    QVERIFY(tester->start({"me@example.org", "127.0.0.1", "me", "pw", "1", "NONE", ""},
                          [&](const panel::MailTestOutcome& o) { outcome = o; }));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
    QVERIFY(!outcome->sent);
    QVERIFY2(
        outcome->report.startsWith("Test mail not delivered: server 127.0.0.1:1, step connect"),
        qPrintable(outcome->report));
}

// No widgets are needed, so a QCoreApplication is enough; the moc include follows because the
// Q_OBJECT class lives in this file.
QTEST_GUILESS_MAIN(PanelCoreTest)
#include "panel_core_test.moc"
