// The protected-files page and the protected-item editor on the offscreen
// platform, on the fakes of panel_fixture.h. The wizard runs through the
// world's dialog hook: each test scripts its steps there (type, click, Next,
// Finish or Cancel) instead of waiting for a user, and every message box is
// answered through the recording message boxes.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QWizard>
#include <QtTest>

#include "page_item_permit.h"
#include "page_protected_files.h"
#include "panel/settings_change.h"
#include "panel_fixture.h"

using paneltest::PanelWorld;
using platform::ServiceState;

namespace {

// Tests the protected-files page and its item editor: each test writes an ini into a PanelWorld,
// builds a PanelContext over the world's services and the page, then presses buttons by object
// name and reads back the list rows, the context's items, the ini as written, the recorded
// messages and the fake registry's service calls. Every editor run goes through
// world.dialogScript, which gets the dialog the page opens, drives it with the Wizard script and
// returns how it ended, so each script must end in finish or cancel. Expected message texts are
// compared exactly, so they must match the page's strings character for character.
constexpr char kSaved[] = "Changes saved successful.";
// The text holds a CRLF and a leading blank; the recorded messages are compared exactly, so this
// whitespace is part of what is tested.
constexpr char kRestart[] =
    "You need to restart the protect service to apply "
    "the changes,\r\n restart service now?";

// qFatal stops the whole test program, so a renamed or missing widget shows at once as "no child
// NAME" rather than as a null pointer used later.
template <typename T>
T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(name);
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Reads the page's list in display order, so tests can check order as well as content, such as
// modify moving an item to the end.
QStringList rows(const panel::CPageProtectedFiles& page) {
    QStringList texts;
    for (int i = 0; i < page.itemListView()->count(); ++i)
        texts << page.itemListView()->item(i)->text();
    return texts;
}

QString row(const char* name) {
    return QString(name).leftJustified(300, ' ');
}

// "NAME|PATH|DESCRIPTION" for every row of the editor's program list.
QStringList programRows(QWizard& wizard) {
    // Columns 0, 1 and 2 are the program name, path and description, as the headers checked in
    // addThroughTheWizard show.
    auto* list = child<QTreeWidget>(&wizard, "programList");
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        texts << item->text(0) + "|" + item->text(1) + "|" + item->text(2);
    }
    return texts;
}

// A click of the user's: the button's clicked signal, with a check box toggled first.
void click(QWidget* parent, const char* name) {
    // Goes through child, so any button class is found by its object name and a missing one stops
    // the run.
    child<QAbstractButton>(parent, name)->click();
}

// A script for the wizard: started shown on its first step; returns how it
// ended.
struct Wizard {
    // The wizard is shown at once so that button states and widget geometry read by the tests are
    // those of a visible dialog; the cast expects the page's dialog to be a QWizard.
    explicit Wizard(QDialog& dialog) : w(static_cast<QWizard&>(dialog)) { w.show(); }
    void setName(const QString& name) { child<QLineEdit>(&w, "itemName")->setText(name); }
    // Clicking the button instead of calling QWizard::next means a disabled Next does nothing, as
    // it would for a user.
    void next() { w.button(QWizard::NextButton)->click(); }
    // result() is QDialog::Accepted only if the wizard accepted; a refused finish leaves it
    // Rejected, which the page treats as no change.
    int finish() {
        w.button(QWizard::FinishButton)->click();
        return w.result();
    }
    int cancel() {
        w.button(QWizard::CancelButton)->click();
        return w.result();
    }
    // Refers to the dialog the page owns; it is valid only while the dialogScript call runs.
    QWizard& w;
};

}  // namespace

// QTest runs each private slot as a test; a slot ending in _data supplies the rows for the test of
// the same name.
class ProtectedFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void pageShowsTheFileAsWritten();
    void modifyAndDeleteNeedASelection();
    void deleteThenReload();
    void save_data();
    void save();
    void saveThatCannotWriteSaysSo();
    void enterSavesEscapeReloads();
    void addThroughTheWizard();
    void finishChecksTheName_data();
    void finishChecksTheName();
    void cancelChangesNothing();
    void modifyMovesTheItemToTheEnd();
    void browseMakesAFolderPattern();
    void programFilesAddUpdateAndRefuse();
    void explorerBoxKeepsOneRowAndClearsAll();
    void explorerBoxWithoutAFileManagerSaysSo();
    void associatedProgramFollowsTheName();
    void firstRunFinishSavesAndRestarts();
    void editorTextsFitTheirSteps();
    void weakProgramPathsAreMarked();
};

// The first entry permits gedit and the second permits nothing; both rows show only the item name,
// in file order.
void ProtectedFilesTest::pageShowsTheFileAsWritten() {
    PanelWorld world;
    world.writeIni("[protection]\n/home/u/Docs/*=gedit:\n/srv/www/*=\n");
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    QCOMPARE(rows(page), (QStringList{row("/home/u/Docs/*"), row("/srv/www/*")}));
    // A row never hides its name behind an ellipsis, however long the blanks
    // after it.
    QCOMPARE(page.itemListView()->textElideMode(), Qt::ElideNone);
}

// With no row selected, both modify and delete warn and neither opens the editor nor removes the
// single row.
void ProtectedFilesTest::modifyAndDeleteNeedASelection() {
    PanelWorld world;
    world.writeIni("[protection]\n/A/*=\n");
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    int wizards = 0;
    // The comma expression counts the call and then returns Rejected; the count must stay 0.
    world.dialogScript = [&](QDialog&) { return ++wizards, int(QDialog::Rejected); };
    click(&page, "modify");
    click(&page, "delete");
    QCOMPARE(world.messages->shown,
             (QStringList{"Please select a item!", "Please select a item!"}));
    QCOMPARE(wizards, 0);
    QCOMPARE(rows(page).size(), 1);
}

void ProtectedFilesTest::deleteThenReload() {
    PanelWorld world;
    // The ini is kept as a string so the file can be compared byte for byte after the delete,
    // proving delete changes memory only.
    const std::string ini = "[protection]\n/A/*=X:\n/B/*=\n";
    world.writeIni(ini);
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    page.itemListView()->setCurrentRow(0);
    click(&page, "delete");
    QCOMPARE(rows(page), QStringList{row("/B/*")});
    QCOMPARE(context.items.itemList().size(), size_t(1));
    QVERIFY(context.items.currentItem == nullptr);
    QVERIFY(world.messages->shown.isEmpty());  // no confirmation
    QCOMPARE(world.ini(), ini);                // nothing written
    click(&page, "reload");
    QCOMPARE(rows(page), (QStringList{row("/A/*"), row("/B/*")}));
    QCOMPARE(world.messages->shown, QStringList{"Load from config file complete."});
}

// Columns: the service's state in the fake registry, the page's serviceRunning flag, the answer to
// the restart question, the messages expected and whether stop and start are called; with flag 0
// no question is asked and the answer is unused.
void ProtectedFilesTest::save_data() {
    QTest::addColumn<ServiceState>("service");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("service not running")
        << ServiceState::Stopped << 0 << false << QStringList{kSaved} << false;
    QTest::newRow("restart accepted")
        << ServiceState::Running << 1 << true << QStringList{kRestart, kSaved} << true;
    QTest::newRow("restart cancelled")
        << ServiceState::Running << 1 << false << QStringList{kRestart} << false;
}

void ProtectedFilesTest::save() {
    QFETCH(ServiceState, service);
    QFETCH(int, flag);
    QFETCH(bool, answer);
    QFETCH(QStringList, shown);
    QFETCH(bool, restarted);
    PanelWorld world;
    world.writeIni("[protection]\n/a/*=x:\n/b/*=\n");
    // The registry's state matters only where a restart is accepted.
    world.registry.services[panel::kProtectServiceName].state = service;
    panel::PanelContext context(world.services());
    context.state.serviceRunning = flag;
    panel::CPageProtectedFiles page(context);
    page.itemListView()->setCurrentRow(1);
    click(&page, "delete");
    world.messages->answers = {answer};
    // The file holds the new list before the service is asked to stop.
    bool savedBeforeQuestion = false;
    // onQuestion runs when the restart question is shown, so it captures the file at that moment
    // and proves the write came first.
    world.messages->onQuestion = [&] {
        savedBeforeQuestion = world.ini() == "[protection]\n/a/*=x:\n\n[x]\nProcPath=\nProcDesc=\n";
    };
    click(&page, "save");
    QCOMPARE(world.messages->shown, shown);
    QCOMPARE(world.ini(), std::string("[protection]\n/a/*=x:\n\n[x]\nProcPath=\nProcDesc=\n"));
    // Only with flag 1 is a question shown, so only then was the capture taken.
    if (flag == 1)
        QVERIFY(savedBeforeQuestion);
    // Stop and start are each called once, and only in the "restart accepted" row.
    QCOMPARE(world.registry.countCalls("stop CorvantisSvc"), size_t(restarted ? 1 : 0));
    QCOMPARE(world.registry.countCalls("start CorvantisSvc"), size_t(restarted ? 1 : 0));
    if (restarted)
        QCOMPARE(world.registry.services[panel::kProtectServiceName].state, ServiceState::Running);
}

void ProtectedFilesTest::saveThatCannotWriteSaysSo() {
    // A user outside group "corvantis": told so, nothing written, no restart question.
    {
        PanelWorld world;
        // With mayChangeSettings false the page refuses before writing anything.
        world.mayChangeSettings = false;
        world.writeIni("[protection]\n/a/*=\n");
        panel::PanelContext context(world.services());
        context.state.serviceRunning = 1;
        panel::CPageProtectedFiles page(context);
        // Adding through the context makes an unsaved change, so the refusal is the only thing
        // keeping the file at its one entry.
        context.items.AddProtectedItem("/B/*");
        click(&page, "save");
        QCOMPARE(world.messages->shown, QStringList{panel::notPermittedText()});
        QCOMPARE(world.ini(), std::string("[protection]\n/a/*=\n"));
    }
    // A file that cannot be written (a folder stands in its place).
    {
        PanelWorld world;
        // A folder at the ini path makes the write fail; the failure text is the only message,
        // with no restart question although the service counts as running.
        std::filesystem::create_directory(world.iniPath());
        panel::PanelContext context(world.services());
        context.state.serviceRunning = 1;
        panel::CPageProtectedFiles page(context);
        context.items.AddProtectedItem("/A/*");
        click(&page, "save");
        QCOMPARE(world.messages->shown, QStringList{panel::writeFailedText()});
    }
    // A restart the service manager refuses is said before the file's success.
    {
        PanelWorld world;
        // With no services registered, the accepted restart fails, so three messages appear: the
        // question, a "not installed" error, then the saved text.
        world.registry.services.clear();
        panel::PanelContext context(world.services());
        context.state.serviceRunning = 1;
        panel::CPageProtectedFiles page(context);
        world.messages->answers = {true};
        click(&page, "save");
        QCOMPARE(world.messages->shown.size(), 3);
        QCOMPARE(world.messages->shown.front(), QString(kRestart));
        QVERIFY(world.messages->shown[1].contains("not installed"));
        QCOMPARE(world.messages->shown.back(), QString(kSaved));
    }
}

// Return saves and Escape reloads; with serviceRunning 0 the save asks nothing, and the unchanged
// list is written back as it was.
void ProtectedFilesTest::enterSavesEscapeReloads() {
    PanelWorld world;
    world.writeIni("[protection]\n/a/*=\n");
    panel::PanelContext context(world.services());
    context.state.serviceRunning = 0;
    panel::CPageProtectedFiles page(context);
    QTest::keyClick(&page, Qt::Key_Return);
    QCOMPARE(world.ini(), std::string("[protection]\n/a/*=\n"));
    QTest::keyClick(&page, Qt::Key_Escape);
    QCOMPARE(world.messages->shown, (QStringList{kSaved, "Load from config file complete."}));
}

// The script records the title, button states, column widths and the program rows after both boxes
// are set, then finishes.
void ProtectedFilesTest::addThroughTheWizard() {
    PanelWorld world;
    world.writeIni("[protection]\n/first/*=\n");
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    QStringList seen;
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        seen << wizard.w.windowTitle();
        // The first step offers Next alone.
        seen << QString::number(wizard.w.button(QWizard::BackButton)->isEnabled()) +
                    QString::number(wizard.w.button(QWizard::NextButton)->isEnabled()) +
                    QString::number(wizard.w.button(QWizard::FinishButton)->isVisible());
        wizard.setName(" /home/u/docs/*.txt");
        wizard.next();
        // On the second step Back and Finish are both enabled, "11".
        seen << QString::number(wizard.w.button(QWizard::BackButton)->isEnabled()) +
                    QString::number(wizard.w.button(QWizard::FinishButton)->isEnabled());
        auto* list = child<QTreeWidget>(&wizard.w, "programList");
        for (int column = 0; column < 3; ++column)
            seen << list->headerItem()->text(column) + " " +
                        QString::number(list->columnWidth(column));
        // allowExplorer adds the world's file manager row; allowAssociated adds the program the
        // fake world associates with .txt, "/opt/Note Pad/notepad".
        click(&wizard.w, "allowExplorer");
        click(&wizard.w, "allowAssociated");
        seen << programRows(wizard.w);
        return wizard.finish();
    };
    click(&page, "add");
    QCOMPARE(seen, (QStringList{"Protected item information", "010", "11", "Program name 100",
                                "Program Path 228", "Description 150",
                                world.fileManagerPath() + "|" + world.fileManagerPath() +
                                    "|Windows explorer",
                                "/opt/Note Pad/notepad|/opt/Note Pad/notepad|Assciated Program"}));
    QCOMPARE(rows(page), (QStringList{row("/first/*"), row("/home/u/docs/*.txt")}));
    const panel::ProtectedItemNode& item = context.items.itemList().back();
    QCOMPARE(item.permitted.size(), size_t(2));
    QCOMPARE(item.permitted.back().description, std::string("Assciated Program"));
    // Outside a first run, finish only edits memory: no message and the file keeps its single
    // entry.
    QVERIFY(world.messages->shown.isEmpty());  // not saved outside a first run
    QCOMPARE(world.ini(), std::string("[protection]\n/first/*=\n"));
}

// Each row gives a typed name, the message expected (empty for none) and the name then listed: an
// empty name is refused with a message, blanks alone pass silently and list an empty name, "X.EXE"
// is refused with the executable message, and ".EXE" is accepted as typed.
void ProtectedFilesTest::finishChecksTheName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << ""
                           << "Protected item name can not be blank!"
                           << "";
    QTest::newRow("blanks") << "   "
                            << ""
                            << "";
    QTest::newRow("X.EXE") << "X.EXE"
                           << "Please use trojan defend sheet to protect executable file(s)!"
                           << "";
    QTest::newRow(".EXE") << ".EXE"
                          << ""
                          << ".EXE";
}

void ProtectedFilesTest::finishChecksTheName() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    PanelWorld world;
    world.writeIni("[protection]\n/first/*=\n");
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.setName(name);
        wizard.next();
        return wizard.finish();
    };
    click(&page, "add");
    if (message.isEmpty()) {
        QVERIFY(world.messages->shown.isEmpty());
        QCOMPARE(rows(page), (QStringList{row("/first/*"), row(stored.toLatin1())}));
    } else {
        QCOMPARE(world.messages->shown, QStringList{message});
        QCOMPARE(rows(page), QStringList{row("/first/*")});
    }
}

// Cancelling a modify leaves the row's name and the item's one permitted program A as they were,
// with no message.
void ProtectedFilesTest::cancelChangesNothing() {
    PanelWorld world;
    world.writeIni("[protection]\n/first/*=A:\n");
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    page.itemListView()->setCurrentRow(0);
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.setName("/other/*");
        return wizard.cancel();
    };
    click(&page, "modify");
    QCOMPARE(rows(page), QStringList{row("/first/*")});
    QCOMPARE(context.items.itemList().front().permitted.size(), size_t(1));
    QVERIFY(world.messages->shown.isEmpty());
}

void ProtectedFilesTest::modifyMovesTheItemToTheEnd() {
    PanelWorld world;
    world.writeIni(
        "[protection]\n/a/*=NAUTILUS:gedit:\n/b/"
        "*=\n[NAUTILUS]\nProcPath=/usr/bin/nautilus\n"
        "ProcDesc=Windows explorer\n");
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    page.itemListView()->setCurrentRow(0);
    QStringList seen;
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        seen << child<QLineEdit>(&wizard.w, "itemName")->text();
        wizard.next();
        // The item lists the file manager by its name: the box starts set; names and
        // paths as written.
        seen << QString::number(child<QCheckBox>(&wizard.w, "allowExplorer")->isChecked());
        seen << programRows(wizard.w);
        return wizard.finish();
    };
    click(&page, "modify");
    QCOMPARE(seen,
             (QStringList{"/a/*", "1", "NAUTILUS|/usr/bin/nautilus|Windows explorer", "gedit||"}));
    QCOMPARE(rows(page), (QStringList{row("/b/*"), row("/a/*")}));
    QCOMPARE(context.items.itemList().back().permitted.size(), size_t(2));
}

void ProtectedFilesTest::browseMakesAFolderPattern() {
    PanelWorld world;
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    QStringList names;
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.setName("typed");
        for (panel::BrowseResult result :
             {panel::BrowseResult{true, "/srv/web/"}, panel::BrowseResult{true, "/"},
              panel::BrowseResult{false, ""}}) {
            world.browseResult = result;
            click(&wizard.w, "browse");
            names << child<QLineEdit>(&wizard.w, "itemName")->text();
        }
        return wizard.cancel();
    };
    click(&page, "add");
    QCOMPARE(names, (QStringList{"/srv/web/*", "/*", "/*"}));
}

// Six picks give three rows: the repeated "/opt/bin/gedit" is not added twice, the empty pick adds
// nothing and says nothing, and "/tmp/a:b" is refused with the one message.
void ProtectedFilesTest::programFilesAddUpdateAndRefuse() {
    PanelWorld world;
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    QStringList seen;
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.setName("/docs/*");
        wizard.next();
        // Each program file by its full path; the same file twice is one row.
        world.programFiles = {"/usr/bin/gedit", "/opt/bin/gedit", "/opt/GEDIT", "",
                              "/tmp/a:b",       "/opt/bin/gedit"};
        for (int i = 0; i < 6; ++i)
            click(&wizard.w, "add");
        seen << programRows(wizard.w);
        // Delete takes the selected row; without a selection nothing happens.
        auto* list = child<QTreeWidget>(&wizard.w, "programList");
        // Row 0, "/usr/bin/gedit", is removed by the first delete; the second finds no selection
        // and removes nothing, leaving two rows.
        list->setCurrentItem(list->topLevelItem(0));
        click(&wizard.w, "delete");
        click(&wizard.w, "delete");
        seen << programRows(wizard.w);
        return wizard.finish();
    };
    click(&page, "add");
    QCOMPARE(seen, (QStringList{"/usr/bin/gedit|/usr/bin/gedit|", "/opt/bin/gedit|/opt/bin/gedit|",
                                "/opt/GEDIT|/opt/GEDIT|", "/opt/bin/gedit|/opt/bin/gedit|",
                                "/opt/GEDIT|/opt/GEDIT|"}));
    QCOMPARE(world.messages->shown,
             QStringList{"This program can not be permitted: its name holds ':' or its path a "
                         "line break!"});
    // Stored as listed: the entry is the program's path.
    QCOMPARE(context.items.itemList().back().permitted.front().name, std::string("/opt/bin/gedit"));
    QCOMPARE(context.items.itemList().back().permitted.back().path, std::string("/opt/GEDIT"));
}

void ProtectedFilesTest::explorerBoxKeepsOneRowAndClearsAll() {
    PanelWorld world;
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    QStringList seen;
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.setName("/docs/*");
        wizard.next();
        // Another program of the file manager's name, from the file dialog, then the box
        // twice: the file manager comes and goes by its path, the other program stays.
        world.programFiles = {"/elsewhere/nautilus"};
        click(&wizard.w, "add");
        click(&wizard.w, "allowExplorer");
        click(&wizard.w, "allowExplorer");
        click(&wizard.w, "allowExplorer");
        seen << programRows(wizard.w);
        click(&wizard.w, "allowExplorer");
        seen << programRows(wizard.w);
        return wizard.cancel();
    };
    click(&page, "add");
    const QString manager = world.fileManagerPath();
    QCOMPARE(seen, (QStringList{"/elsewhere/nautilus|/elsewhere/nautilus|",
                                manager + "|" + manager + "|Windows explorer",
                                "/elsewhere/nautilus|/elsewhere/nautilus|"}));
}

// With no file manager the box stays cleared, no row is added and one message says why.
void ProtectedFilesTest::explorerBoxWithoutAFileManagerSaysSo() {
    PanelWorld world;
    world.fileManagerInstalled = false;
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    QStringList seen;
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.setName("/docs/*");
        wizard.next();
        click(&wizard.w, "allowExplorer");
        seen << QString::number(child<QCheckBox>(&wizard.w, "allowExplorer")->isChecked())
             << QString::number(programRows(wizard.w).size());
        return wizard.cancel();
    };
    click(&page, "add");
    QCOMPARE(seen, (QStringList{"0", "0"}));
    QCOMPARE(world.messages->shown,
             QStringList{"There is no file manager on this desktop: no program was added."});
}

void ProtectedFilesTest::associatedProgramFollowsTheName() {
    PanelWorld world;
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    QStringList seen;
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.setName("/docs/*.doc");  // no type on this desktop
        wizard.next();
        auto* box = child<QCheckBox>(&wizard.w, "allowAssociated");
        click(&wizard.w, "allowAssociated");
        // For .doc there is no program, so the box turns on but programRows adds nothing to seen.
        seen << QString::number(box->isChecked()) << programRows(wizard.w);
        // Back to the name: the box follows the new name at its next click.
        wizard.w.back();
        wizard.setName("/docs/*.md");
        wizard.next();
        click(&wizard.w,
              "allowAssociated");  // cleared: nothing of that name to remove
        click(&wizard.w, "allowAssociated");
        seen << programRows(wizard.w);
        click(&wizard.w, "allowAssociated");
        seen << QString::number(programRows(wizard.w).size());
        return wizard.cancel();
    };
    click(&page, "add");
    QCOMPARE(seen, (QStringList{
                       "1", "/home/user/bin/editor|/home/user/bin/editor|Assciated Program", "0"}));
}

// firstRunAccepted makes a finished edit save at once and ask for the restart; starting from an
// empty file, only the new item is written.
void ProtectedFilesTest::firstRunFinishSavesAndRestarts() {
    PanelWorld world;
    world.registry.services[panel::kProtectServiceName].state = ServiceState::Running;
    panel::PanelContext context(world.services());
    context.state.firstRunAccepted = true;
    panel::CPageProtectedFiles page(context);
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.setName("/home/u/*");
        wizard.next();
        return wizard.finish();
    };
    world.messages->answers = {true};
    // EditProtectedItem is called directly, without a selected row, so the editor adds a new item.
    page.EditProtectedItem();
    QCOMPARE(world.ini(), std::string("[protection]\n/home/u/*=\n"));
    QCOMPARE(world.messages->shown, (QStringList{kRestart, kSaved}));
    QCOMPARE(world.registry.countCalls("stop CorvantisSvc"), size_t(1));
    QCOMPARE(world.registry.countCalls("start CorvantisSvc"), size_t(1));
}

void ProtectedFilesTest::editorTextsFitTheirSteps() {
    PanelWorld world;
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    QStringList faults;
    // Every label and button lies whole inside the wizard at each step.
    auto check = [&](QWizard& wizard) {
        // Processing events lets the layout settle after show or Next before sizes are read.
        QCoreApplication::processEvents();
        for (QWidget* widget : wizard.currentPage()->findChildren<QWidget*>()) {
            auto* label = qobject_cast<QLabel*>(widget);
            auto* button = qobject_cast<QAbstractButton*>(widget);
            if (!widget->isVisible() || !(label || button))
                continue;
            const QString what = label ? label->text() : button->text();
            // A visible label or button narrower or lower than its minimum size hint counts as
            // cut.
            if (widget->width() < widget->minimumSizeHint().width() ||
                widget->height() < widget->minimumSizeHint().height())
                faults << what + " is cut";
            // mapTo gives the widget's origin in wizard coordinates, so the rectangle can be
            // tested against the wizard's own.
            const QRect inWizard(widget->mapTo(&wizard, QPoint(0, 0)), widget->size());
            if (!wizard.rect().contains(inWizard))
                faults << what + " is outside";
        }
    };
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        check(wizard.w);
        wizard.next();
        check(wizard.w);
        return wizard.cancel();
    };
    click(&page, "add");
    QCOMPARE(faults, QStringList());
}

// An entry by path is marked in the list where it is no stronger than a name (others than root
// can replace the file or a folder above it) or leads to no program here; names and root's
// programs are not.
void ProtectedFilesTest::weakProgramPathsAreMarked() {
    PanelWorld world;
    const std::filesystem::path open = world.dir.path() / "open";
    std::filesystem::create_directory(open);
    // perms::all gives rwx to everyone and no sticky bit, so others than root could replace the
    // copied file.
    std::filesystem::permissions(open, std::filesystem::perms::all);  // everybody's, not sticky
    const std::string copied = (open / "tool").string();
    std::filesystem::copy_file("/bin/sh", copied);
    // canonical resolves links, so the entry names the real shell file.
    const std::string shell = std::filesystem::canonical("/bin/sh").string();
    // The four entries are a name, root's shell by path, the copy in the open folder and a path to
    // no file; only the last two should be marked.
    world.writeIni("[protection]\n/docs/*=less:" + shell + ":" + copied + ":/nowhere/tool:\n");
    panel::PanelContext context(world.services());
    panel::CPageProtectedFiles page(context);
    page.itemListView()->setCurrentRow(0);
    QStringList marked;
    world.dialogScript = [&](QDialog& dialog) {
        Wizard wizard(dialog);
        wizard.next();
        auto* list = child<QTreeWidget>(&wizard.w, "programList");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            // A row counts as marked only when it has both an icon and a tooltip.
            const bool mark = !item->icon(0).isNull() && !item->toolTip(0).isEmpty();
            marked << item->text(0) + (mark ? " marked" : "");
        }
        return wizard.cancel();
    };
    click(&page, "modify");
    QCOMPARE(marked,
             (QStringList{"less", QString::fromStdString(shell),
                          QString::fromStdString(copied) + " marked", "/nowhere/tool marked"}));
}

QTEST_MAIN(ProtectedFilesTest)
#include "protected_files_test.moc"
