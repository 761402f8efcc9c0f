// The warning dialog on the offscreen platform: its window, layout and boxes, every way of
// answering it, the keys it ignores at first, and the countdown (with a short tick).
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QtTest>
#include <memory>

#include "prompt/dialog_template.h"
#include "prompt/warning_dialog.h"
#include "prompt_requests.h"

using namespace corvantis::prompt;
using namespace std::chrono_literals;

// Registers DialogClose with the meta-type system, so it can serve as a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(corvantis::prompt::DialogClose)

namespace {

// A protected-file question with fixed sequence, process and user. Only the three flags vary
// between tests.
PromptQuestion question(bool hideRemember = false, bool untilRestart = true,
                        bool remember = false) {
    PromptQuestion q;
    q.sequence = 5;
    q.message = QByteArray::fromStdString(
        prompt_test::protectedFileMessage("python3.11", "/home/anna/Documents/accounts.ods"));
    q.hideRemember = hideRemember;
    q.untilRestart = untilRestart;
    q.remember = remember;
    q.processId = 4321;
    q.userId = 1000;
    q.userName = QStringLiteral("anna");
    return q;
}

// A shown dialog that takes keys at once, unless a grace is given.
std::unique_ptr<WarningDialog> shownDialog(const PromptQuestion& q,
                                           DialogTiming timing = {1000ms, 0ms}) {
    // The second timing member is the grace during which keys are ignored, and the first is the
    // countdown tick. The default grace of 0 ms lets keys count at once.
    auto dialog = std::make_unique<WarningDialog>(q, timing);
    dialog->show();
    return dialog;
}

// A key as the window system delivers it: to the dialog's window, through the shortcut map
// (mnemonics such as Alt+A) to the focus widget.
void pressKey(WarningDialog& dialog, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The int key from the data tables is cast back to Qt::Key.
    QTest::keyClick(dialog.windowHandle(), Qt::Key(key), modifiers);
}

}  // namespace

// A Qt Test class: each private slot is one test. A slot ending in _data supplies the rows for the
// slot of the same name.
class WarningDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void windowIsTheWarningWithoutCloseButtonOnTop();
    void controlsFollowTheLayoutInTabOrder();
    void boxesStartAsRequested_data();
    void boxesStartAsRequested();
    void answers_data();
    void answers();
    void keysAreIgnoredDuringTheFirstSecondButClicksCount_data();
    void keysAreIgnoredDuringTheFirstSecondButClicksCount();
    void keysCountOnceTheGraceIsOver();
    void answerableByKeyboardOnceActivated();
    void enterAndSpaceAnswerOnlyOnAButtonTheUserMovedTo_data();
    void enterAndSpaceAnswerOnlyOnAButtonTheUserMovedTo();
    void mnemonicsAnswerOnceKeysCount();
    void namesStayOnTheirLinesInsideTheLayout_data();
    void namesStayOnTheirLinesInsideTheLayout();
    void theWholeNameIsThereToSelect();
    void countdownShowsTheSecondsLeftAndDeniesAfterThirtyTicks();
};

// Checks the window: title bar but no close button or system menu, kept on top, non-modal, and
// shown without taking focus. It also checks the yellow background.
void WarningDialogTest::windowIsTheWarningWithoutCloseButtonOnTop() {
    WarningDialog dialog(question());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Corvantis warning"));
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    // It does not take the keyboard when it appears, yet may take it when clicked.
    QVERIFY(dialog.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(!(flags & Qt::WindowDoesNotAcceptFocus));
    QVERIFY(!dialog.isModal());
    QCOMPARE(dialog.windowModality(), Qt::NonModal);

    // The dialog fills its background with this colour. The labels and boxes carry the same colour
    // but do not fill, so the dialog's fill shows through.
    const QColor yellow(245, 245, 100);
    QCOMPARE(dialog.palette().color(QPalette::Window), yellow);
    QVERIFY(dialog.autoFillBackground());
    for (QWidget* control : {static_cast<QWidget*>(dialog.messageLabel()),
                             static_cast<QWidget*>(dialog.countdownLabel()),
                             static_cast<QWidget*>(dialog.untilRestartBox()),
                             static_cast<QWidget*>(dialog.rememberBox())}) {
        QCOMPARE(control->palette().color(QPalette::Window), yellow);
        QVERIFY(!control->autoFillBackground());  // painted on the dialog's yellow
    }
}

// The layout comes from a template in dialog units. The test derives the units from the font the
// same way and compares the dialog size and each control's geometry.
void WarningDialogTest::controlsFollowTheLayoutInTabOrder() {
    auto dialog = shownDialog(question());
    QFontMetrics metrics(dialog->font());
    // The units rest on the width of the 52 Latin letters and on the font height.
    const DialogUnits units = DialogUnits::fromFont(
        metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
        metrics.height());
    QCOMPARE(dialog->size(), units.toPixels(kDialogSizeUnits));

    for (const TemplateControl& control : kWarningTemplate) {
        // Each template control is found by the object name "control" plus its id.
        auto* widget = dialog->findChild<QWidget*>(QStringLiteral("control%1").arg(control.id));
        QVERIFY2(widget != nullptr, qPrintable(QString::number(control.id)));
        QCOMPARE(widget->geometry(), units.toPixels(control.units));
    }
    // The & marks the mnemonics Alt+A and Alt+D, used by the key tests below.
    QCOMPARE(dialog->allowButton()->text(), QStringLiteral("&Allow"));
    QCOMPARE(dialog->denyButton()->text(), QStringLiteral("&Deny"));
    QCOMPARE(dialog->untilRestartBox()->text(), QStringLiteral("Apply until system restart"));
    QCOMPARE(dialog->rememberBox()->text(), QStringLiteral("Remeber and always allow"));
    QCOMPARE(dialog->countdownLabel()->text(),
             QStringLiteral("The operation will be automatic denied after 20 seconds."));
    // Plain text format, so any markup in the message or captions is shown as typed.
    for (QLabel* label : {dialog->messageLabel(), dialog->programCaption(), dialog->fileCaption()})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(dialog->messageLabel()->text(),
             QStringLiteral("              A Process is trying to access protected file,allow or "
                            "deny?"));
    QCOMPARE(dialog->programCaption()->text(), QStringLiteral("Suspicious process name:"));
    QCOMPARE(dialog->programField()->text(), QStringLiteral("python3.11"));
    QCOMPARE(dialog->openerLabel()->text(), QStringLiteral("process 4321, user anna"));
    QCOMPARE(dialog->openerLabel()->textFormat(), Qt::PlainText);
    // On the caption's line, right of the caption, inside the dialog.
    QCOMPARE(dialog->openerLabel()->geometry().top(), dialog->programCaption()->geometry().top());
    QVERIFY(dialog->openerLabel()->geometry().left() >
            dialog->programCaption()->geometry().right());
    QVERIFY(dialog->openerLabel()->isVisible());
    QCOMPARE(dialog->fileCaption()->text(), QStringLiteral("Protected file name:"));
    QCOMPARE(dialog->fileField()->text(), QStringLiteral("/home/anna/Documents/accounts.ods"));
    // The lines in order, top to bottom.
    QVERIFY(dialog->messageLabel()->geometry().bottom() <
            dialog->programCaption()->geometry().top());
    // The field's origin is mapped into the caption's parent, because the field may sit inside
    // another widget whose geometry would be relative to that widget.
    QVERIFY(
        dialog->programCaption()->geometry().bottom() <=
        dialog->programField()->mapTo(dialog->programCaption()->parentWidget(), QPoint(0, 0)).y());
    QVERIFY(dialog->programField()->geometry().bottom() < dialog->fileCaption()->geometry().top());
    // No default button, none that becomes default when focused, and the keyboard starts on the
    // dialog itself.
    for (QPushButton* button : {dialog->allowButton(), dialog->denyButton()}) {
        // With no default or auto-default button, Return on the dialog itself presses nothing.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    // Focus starts on the dialog rather than on a button, so a stray key does not land on Allow.
    QCOMPARE(dialog->focusWidget(), dialog.get());

    // Tab order: Allow, Deny, "Apply until system restart", "Remeber and always allow".
    QCOMPARE(dialog->allowButton()->nextInFocusChain(), dialog->denyButton());
    QCOMPARE(dialog->denyButton()->nextInFocusChain(), dialog->untilRestartBox());
    QCOMPARE(dialog->untilRestartBox()->nextInFocusChain(), dialog->rememberBox());
    // The message label takes no focus, so Tab never stops on it.
    QCOMPARE(dialog->messageLabel()->focusPolicy(), Qt::NoFocus);
}

// Each row gives the three flags as sent and whether the remember box must be shown and checked.
// With hideRemember set, the box is hidden and stays unchecked even when remember is asked.
void WarningDialogTest::boxesStartAsRequested_data() {
    QTest::addColumn<bool>("hideRemember");
    QTest::addColumn<bool>("untilRestart");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("rememberShown");
    QTest::addColumn<bool>("rememberChecked");
    QTest::newRow("protected file") << false << true << false << true << false;
    QTest::newRow("until cleared") << false << false << false << true << false;
    QTest::newRow("remember selected") << false << true << true << true << true;
    QTest::newRow("executable file") << true << true << false << false << false;
    QTest::newRow("executable, remember asked") << true << true << true << false << false;
}

void WarningDialogTest::boxesStartAsRequested() {
    QFETCH(bool, hideRemember);
    QFETCH(bool, untilRestart);
    QFETCH(bool, remember);
    QFETCH(bool, rememberShown);
    QFETCH(bool, rememberChecked);
    auto dialog = shownDialog(question(hideRemember, untilRestart, remember));
    // The until box always shows and starts as the flag says.
    QCOMPARE(dialog->untilRestartBox()->isChecked(), untilRestart);
    QVERIFY(dialog->untilRestartBox()->isVisible());
    QCOMPARE(dialog->rememberBox()->isVisible(), rememberShown);
    QCOMPARE(dialog->rememberBox()->isChecked(), rememberChecked);
}

// Each row may toggle either box first, then answers by a click or a key. The outcome must report
// how the dialog closed and what both boxes held at that moment.
void WarningDialogTest::answers_data() {
    QTest::addColumn<bool>("clickUntil");     // toggle "Apply until system restart" first
    QTest::addColumn<bool>("clickRemember");  // toggle "Remeber and always allow" first
    QTest::addColumn<int>("action");          // 0 click Allow, 1 click Deny, else a key
    QTest::addColumn<DialogClose>("how");
    QTest::addColumn<bool>("untilRestart");
    QTest::addColumn<bool>("remember");
    // The boxes start with until checked and remember clear, and each click flips one. For
    // example, "Allow, remember, until cleared" clicks both, giving untilRestart false and
    // remember true.
    QTest::newRow("Allow at once")
        << false << false << 0 << DialogClose::AllowButton << true << false;
    QTest::newRow("Deny, until cleared")
        << true << false << 1 << DialogClose::DenyButton << false << false;
    QTest::newRow("Allow, remember, until cleared")
        << true << true << 0 << DialogClose::AllowButton << false << true;
    QTest::newRow("Deny with remember")
        << false << true << 1 << DialogClose::DenyButton << true << true;
    // Escape after toggling remember still reports both boxes, here true and true.
    QTest::newRow("Escape") << false << true << int(Qt::Key_Escape) << DialogClose::Escape << true
                            << true;
}

void WarningDialogTest::answers() {
    QFETCH(bool, clickUntil);
    QFETCH(bool, clickRemember);
    QFETCH(int, action);
    QFETCH(DialogClose, how);
    QFETCH(bool, untilRestart);
    QFETCH(bool, remember);
    auto dialog = shownDialog(question());
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    if (clickUntil)
        QTest::mouseClick(dialog->untilRestartBox(), Qt::LeftButton);
    if (clickRemember)
        QTest::mouseClick(dialog->rememberBox(), Qt::LeftButton);
    if (action == 0)
        QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
    else if (action == 1)
        QTest::mouseClick(dialog->denyButton(), Qt::LeftButton);
    else
        pressKey(*dialog, action, action == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // finished fires exactly once. Only the Allow button gives Accepted; every other way gives
    // Rejected.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(),
             how == DialogClose::AllowButton ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // Once answered, the dialog is hidden.
    QVERIFY(!dialog->isVisible());
    const DialogOutcome outcome = dialog->outcome();
    QCOMPARE(outcome.how, how);
    QCOMPARE(outcome.untilRestart, untilRestart);
    QCOMPARE(outcome.remember, remember);
}

void WarningDialogTest::keysAreIgnoredDuringTheFirstSecondButClicksCount_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("Alt+A") << int(Qt::Key_A) << int(Qt::AltModifier);
    QTest::newRow("Alt+D") << int(Qt::Key_D) << int(Qt::AltModifier);
    QTest::newRow("Tab then Space") << int(Qt::Key_Tab) << int(Qt::NoModifier);
}

// With an hour of grace, each key in the table followed by Space is dropped. Nothing finishes and
// no button is down, focus stays put and the box keeps its check. A mouse click still answers.
void WarningDialogTest::keysAreIgnoredDuringTheFirstSecondButClicksCount() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // A grace far longer than the test: keys stay ignored throughout.
    auto dialog = shownDialog(question(), DialogTiming{1000ms, 3600s});
    // Activating gives the dialog the keyboard, so the keys are dropped by the grace and not by a
    // lack of focus.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // takesKeys stays false while the grace lasts.
    QVERIFY(!dialog->takesKeys());

    QCOMPARE(QApplication::focusWidget(), dialog.get());
    pressKey(*dialog, key, Qt::KeyboardModifiers(modifiers));
    // After Tab, this Space would have pressed whatever Tab moved to, had Tab been taken.
    pressKey(*dialog, Qt::Key_Space);
    QCOMPARE(finished.count(), 0);
    QVERIFY(dialog->isVisible());
    // A mnemonic or Space would press a button down now and click it a moment later.
    QVERIFY(!dialog->allowButton()->isDown());
    QVERIFY(!dialog->denyButton()->isDown());
    QCOMPARE(QApplication::focusWidget(), dialog.get());
    // Still checked: no key reached the box.
    QVERIFY(dialog->untilRestartBox()->isChecked());

    QTest::mouseClick(dialog->denyButton(), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog->outcome().how, DialogClose::DenyButton);
}

// With a 20 ms grace, QTRY_VERIFY polls until takesKeys turns true. Escape then closes the dialog
// at once.
void WarningDialogTest::keysCountOnceTheGraceIsOver() {
    auto dialog = shownDialog(question(), DialogTiming{1000ms, 20ms});
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTRY_VERIFY(dialog->takesKeys());
    pressKey(*dialog, Qt::Key_Escape);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog->outcome().how, DialogClose::Escape);
}

// Tab goes to Allow, then Deny, the until box and the remember box, and wraps back to Allow. Space
// toggles a box, and Return presses the focused button.
void WarningDialogTest::answerableByKeyboardOnceActivated() {
    // As if the user clicked into it: the focus is on the dialog and Tab walks the tab order.
    auto dialog = shownDialog(question());
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QCOMPARE(QApplication::focusWidget(), dialog.get());
    pressKey(*dialog, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->allowButton());
    pressKey(*dialog, Qt::Key_Tab);
    // Two more Tabs move past Deny onto the until box.
    pressKey(*dialog, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->untilRestartBox());
    pressKey(*dialog, Qt::Key_Space);  // clears the box
    QVERIFY(!dialog->untilRestartBox()->isChecked());
    pressKey(*dialog, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->rememberBox());
    pressKey(*dialog, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->allowButton());
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // Return presses Allow because Tab moved the focus there, not because it is a default button.
    pressKey(*dialog, Qt::Key_Return);  // the button the user moved to
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dialog->outcome().how, DialogClose::AllowButton);
    // The until box cleared by Space is what the outcome reports.
    QVERIFY(!dialog->outcome().untilRestart);
}

// On the focused dialog, Return, Enter and Space answer nothing, and neither does typing. They
// press a button only after Tab has moved the focus onto it. Return on a box does nothing, and
// Escape always closes.
void WarningDialogTest::enterAndSpaceAnswerOnlyOnAButtonTheUserMovedTo_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("closes");  // -1: stays open, else the DialogClose
    // -1 marks rows where the dialog must stay open. Any other value is a DialogClose cast to int.
    const int open = -1;
    QTest::newRow("Return") << QList<int>{Qt::Key_Return} << open;
    QTest::newRow("keypad Enter") << QList<int>{Qt::Key_Enter} << open;
    QTest::newRow("Space") << QList<int>{Qt::Key_Space} << open;
    QTest::newRow("typing a line")
        << QList<int>{Qt::Key_L, Qt::Key_S, Qt::Key_Space, Qt::Key_Return} << open;
    QTest::newRow("Tab, Return") << QList<int>{Qt::Key_Tab, Qt::Key_Return}
                                 << int(DialogClose::AllowButton);
    QTest::newRow("Tab, keypad Enter")
        << QList<int>{Qt::Key_Tab, Qt::Key_Enter} << int(DialogClose::AllowButton);
    QTest::newRow("Tab, Space") << QList<int>{Qt::Key_Tab, Qt::Key_Space}
                                << int(DialogClose::AllowButton);
    QTest::newRow("Tab, Tab, Return")
        << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << int(DialogClose::DenyButton);
    QTest::newRow("Tab x3 onto a box, Return")
        << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return} << open;
    QTest::newRow("Escape") << QList<int>{Qt::Key_Escape} << int(DialogClose::Escape);
}

void WarningDialogTest::enterAndSpaceAnswerOnlyOnAButtonTheUserMovedTo() {
    QFETCH(QList<int>, keys);
    QFETCH(int, closes);
    // The dialog has the keyboard (a window manager gave it, or the user clicked into it).
    auto dialog = shownDialog(question());
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    for (int key : keys)
        pressKey(*dialog, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    if (closes < 0) {
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog->isVisible());
    } else {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(int(dialog->outcome().how), closes);
    }
}

// After the grace, Alt+D triggers the Deny mnemonic. QTRY_COMPARE waits, since a button pressed by
// a mnemonic clicks a moment later.
void WarningDialogTest::mnemonicsAnswerOnceKeysCount() {
    auto dialog = shownDialog(question());
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    pressKey(*dialog, Qt::Key_D, Qt::AltModifier);  // "&Deny"
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dialog->outcome().how, DialogClose::DenyButton);
}

// A 2 ms tick runs the countdown fast. The label starts at 20 seconds, then each of 30 ticks emits
// ticked with 29 down to 0 and sets the label to match. After the last tick, the dialog closes as
// Countdown and Rejected.
void WarningDialogTest::countdownShowsTheSecondsLeftAndDeniesAfterThirtyTicks() {
    auto dialog = shownDialog(question(), DialogTiming{2ms, 0ms});
    QCOMPARE(dialog->countdownLabel()->text(),
             QStringLiteral("The operation will be automatic denied after 20 seconds."));
    QStringList lines;
    QList<int> seconds;
    // The lambda captures by reference and reads the label while ticked is being handled, so it
    // records the text set for that tick.
    connect(dialog.get(), &WarningDialog::ticked, this, [&](int left) {
        seconds << left;
        lines << dialog->countdownLabel()->text();
    });
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // Waits up to 10 s for the countdown to finish.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);

    QCOMPARE(seconds.size(), 30);
    for (int tick = 0; tick < 30; ++tick) {
        QCOMPARE(seconds.at(tick), 29 - tick);
        QCOMPARE(lines.at(tick),
                 QStringLiteral("The operation will be automatic denied after %1 seconds.")
                     .arg(29 - tick));
    }
    const DialogOutcome outcome = dialog->outcome();
    QCOMPARE(outcome.how, DialogClose::Countdown);
    // An untouched until box keeps its initial check, so the countdown's deny applies until
    // restart.
    QVERIFY(outcome.untilRestart);  // untouched boxes: deny until restart
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
}

// Each row has names as raw bytes in the message and the form the fields must show them in. Long
// paths stay whole, backslash escapes written by the engine stay literal, override characters and
// invalid UTF-8 become escapes, and markup is shown as text.
void WarningDialogTest::namesStayOnTheirLinesInsideTheLayout_data() {
    QTest::addColumn<QByteArray>("program");  // as the engine sends them
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shownProgram");
    QTest::addColumn<QString>("shownFile");
    // Thirty repetitions make a path far wider than the dialog, so the field must shorten what it
    // displays.
    const QByteArray deep = "/home/anna/" + QByteArray("a-very-long-folder-name/").repeated(30);
    QTest::newRow("long path") << QByteArrayLiteral("python3.11") << deep + "end.ods"
                               << QStringLiteral("python3.11")
                               << QString::fromUtf8(deep + "end.ods");
    // The engine writes a line break in a name as \r\n: the made-up caption stays in the name.
    QTest::newRow("line breaks and a caption")
        << QByteArrayLiteral("firefox\\r\\n\\r\\nProtected file name:\\r\\n    /tmp/harmless")
        << QByteArrayLiteral("/home/anna/.ssh/id_ed25519")
        << QStringLiteral("firefox\\r\\n\\r\\nProtected file name:\\r\\n    /tmp/harmless")
        << QStringLiteral("/home/anna/.ssh/id_ed25519");
    QTest::newRow("right-to-left override")
        << QByteArrayLiteral(
               "/usr/bin/evil\xE2\x80\xAE"
               "fdp.exe")
        << QByteArrayLiteral("/home/anna/report\xE2\x80\xAEtxt.sh")
        << QStringLiteral("/usr/bin/evil\\u202Efdp.exe")
        << QStringLiteral("/home/anna/report\\u202Etxt.sh");
    QTest::newRow("markup") << QByteArrayLiteral("<b>firefox</b>")
                            << QByteArrayLiteral("/srv/<img src=\"/etc/x.png\">&amp;")
                            << QStringLiteral("<b>firefox</b>")
                            << QStringLiteral("/srv/<img src=\"/etc/x.png\">&amp;");
    QTest::newRow("invalid UTF-8") << QByteArrayLiteral("ed\xFF") << QByteArrayLiteral("/srv/\xC3(")
                                   << QStringLiteral("ed\\xFF") << QStringLiteral("/srv/\\xC3(");
}

void WarningDialogTest::namesStayOnTheirLinesInsideTheLayout() {
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, file);
    QFETCH(QString, shownProgram);
    QFETCH(QString, shownFile);
    PromptQuestion q = question();
    q.message = QByteArray::fromStdString(
        prompt_test::protectedFileMessage(program.toStdString(), file.toStdString()));
    auto dialog = shownDialog(q);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // name() is the whole shown name, while text() is what the field displays, which may be
    // shortened.
    QCOMPARE(dialog->programField()->name(), shownProgram);
    QCOMPARE(dialog->fileField()->name(), shownFile);
    // The tool tip shows the whole name as text, never as markup.
    QCOMPARE(QTextDocumentFragment::fromHtml(dialog->programField()->toolTip()).toPlainText(),
             shownProgram);
    QCOMPARE(QTextDocumentFragment::fromHtml(dialog->fileField()->toolTip()).toPlainText(),
             shownFile);
    // The fake caption inside the program name does not take the place of the real file caption.
    QCOMPARE(dialog->fileCaption()->text(), QStringLiteral("Protected file name:"));

    auto* area = dialog->findChild<QWidget*>(QStringLiteral("control%1").arg(kIdMessage));
    QVERIFY(area != nullptr);
    const QRect areaRect = area->geometry();
    // Neither box overlaps the message area, so no name can grow over them.
    for (QWidget* box : {static_cast<QWidget*>(dialog->untilRestartBox()),
                         static_cast<QWidget*>(dialog->rememberBox())})
        QVERIFY(!areaRect.intersects(box->geometry()));
    for (NameField* field : {dialog->programField(), dialog->fileField()}) {
        // Inside the message area, one line high, and the shown text fits its width.
        const QRect inDialog(field->mapTo(dialog.get(), QPoint(0, 0)), field->size());
        // The field's rectangle, mapped into dialog coordinates, must lie inside the message area.
        QVERIFY2(areaRect.contains(inDialog), qPrintable(field->name()));
        QVERIFY(field->height() >= field->fontMetrics().height());
        // The displayed text fits the field's width, so nothing is clipped unseen.
        QVERIFY2(field->fontMetrics().horizontalAdvance(field->text()) <= field->width(),
                 qPrintable(field->text()));
        // Both ends of the name stay in sight.
        QVERIFY(field->text().startsWith(field->name().left(4)));
        QVERIFY(field->text().endsWith(field->name().right(4)));
    }
    // Nothing that breaks a line or turns text around reaches the screen.
    for (const QString& shown : {dialog->messageLabel()->text(), dialog->programField()->text(),
                                 dialog->fileField()->text()})
        for (QChar c : shown)
            QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
                     qPrintable(QString::number(c.unicode(), 16)));
}

// A long file name is shown shortened until the field is clicked. Focused, it shows the whole
// name, which can be selected, stays read-only and answers nothing. Focus elsewhere shortens it
// again.
void WarningDialogTest::theWholeNameIsThereToSelect() {
    // Sixty repeated folders make the path long enough to be shortened.
    const QByteArray deep = "/home/anna/" + QByteArray("folder/").repeated(60) + "end.ods";
    PromptQuestion q = question();
    q.message =
        QByteArray::fromStdString(prompt_test::protectedFileMessage("cp", deep.toStdString()));
    auto dialog = shownDialog(q);
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    NameField* field = dialog->fileField();
    QVERIFY(field->text() != QString::fromUtf8(deep));  // shortened while not clicked
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::mouseClick(field, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), field);
    // With the focus in the field, the whole name is shown.
    QCOMPARE(field->text(), QString::fromUtf8(deep));
    field->selectAll();
    QCOMPARE(field->selectedText(), QString::fromUtf8(deep));
    QVERIFY(field->isReadOnly());
    // Keys in the field change nothing and answer nothing.
    pressKey(*dialog, Qt::Key_X);
    pressKey(*dialog, Qt::Key_Return);
    pressKey(*dialog, Qt::Key_Space);
    QCOMPARE(field->text(), QString::fromUtf8(deep));
    QCOMPARE(finished.count(), 0);
    // Leaving it shortens it again.
    QTest::mouseClick(dialog.get(), Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(field->text() != QString::fromUtf8(deep));
}

// QTEST_MAIN supplies main, which creates the application and runs every test slot. The moc
// include brings in the meta-object code for the class defined in this file.
QTEST_MAIN(WarningDialogTest)
#include "warning_dialog_test.moc"
