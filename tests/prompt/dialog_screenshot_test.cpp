// The dialog as the user sees it, for a protected-file and an executable-file question: every
// text fits its control. With CORVANTIS_SCREENSHOT_DIR set, the pictures are written there
// (docs/warning-dialog-protected-file.png and docs/warning-dialog-executable-file.png).
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "prompt/countdown.h"
#include "prompt/warning_dialog.h"
#include "prompt_requests.h"

using namespace corvantis::prompt;
using namespace std::chrono_literals;

// Lays the real dialog out for each data row, checks that no text is clipped and no controls
// overlap, and grabs a picture of it.
class DialogScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void textsFitAndPictureIsTaken_data();
    void textsFitAndPictureIsTaken();
};

// Two rows: a protected-file question with the remember box shown, and an executable-file question
// with it hidden. The third column names the picture's file.
void DialogScreenshotTest::textsFitAndPictureIsTaken_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("hideRemember");
    QTest::addColumn<QString>("file");
    QTest::newRow("protected file")
        << QByteArray::fromStdString(prompt_test::protectedFileMessage(
               "/usr/bin/python3.11", "/home/anna/Documents/Accounts/salaries-2024.ods"))
        << false << QStringLiteral("warning-dialog-protected-file.png");
    QTest::newRow("executable file")
        << QByteArray::fromStdString(prompt_test::executableFileMessage(
               "/usr/bin/wget", "/home/anna/.wine/drive_c/Program Files/Tools/setup.exe"))
        << true << QStringLiteral("warning-dialog-executable-file.png");
}

// The question's fields are set by hand, with untilRestart ticked, so the picture shows a fully
// filled dialog.
void DialogScreenshotTest::textsFitAndPictureIsTaken() {
    QFETCH(QByteArray, message);
    QFETCH(bool, hideRemember);
    QFETCH(QString, file);
    PromptQuestion question;
    question.message = message;
    question.hideRemember = hideRemember;
    question.untilRestart = true;
    question.processId = 48213;
    question.userId = 1000;
    question.userName = QStringLiteral("anna");
    WarningDialog dialog(question, DialogTiming{3600s, 0ms});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QLabel* text = dialog.messageLabel();
    // heightForWidth gives the height the wrapped message needs at the label's current width; a
    // larger value than the label's height means lines are cut off.
    QVERIFY2(text->heightForWidth(text->width()) <= text->height(), "message cut off");
    // The opener's process and user share the program caption's line without crossing it.
    QLabel* opener = dialog.openerLabel();
    QVERIFY(opener->isVisible());
    QVERIFY(opener->fontMetrics().horizontalAdvance(opener->text()) <= opener->width());
    // The opener label must start right of the caption's right edge, so the two texts sharing a
    // line never overlap.
    QVERIFY(opener->geometry().left() > dialog.programCaption()->geometry().right());
    QLabel* line = dialog.countdownLabel();
    QFontMetrics lineMetrics(line->font());
    QVERIFY(lineMetrics.height() <= line->height());
    // countdownText(29) is the text after the first tick and has two digits, so it is the width
    // the line must hold.
    QVERIFY(lineMetrics.horizontalAdvance(countdownText(29)) <= line->width());
    for (QCheckBox* box : {dialog.untilRestartBox(), dialog.rememberBox()}) {
        // A check box's size hint covers its indicator and text, so a narrower box would clip the
        // label.
        QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->text()));
        QVERIFY2(box->fontMetrics().height() <= box->height(), qPrintable(box->text()));
    }
    for (QPushButton* button : {dialog.allowButton(), dialog.denyButton()}) {
        // Strictly narrower and shorter than the button, so the text keeps a margin inside the
        // frame.
        QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < button->width());
        QVERIFY(button->fontMetrics().height() < button->height());
    }
    // No two visible controls overlap.
    const QList<QWidget*> controls = dialog.findChildren<QWidget*>();
    // geometry() is relative to the parent, so only direct children of the dialog, which share one
    // coordinate system, are compared. Each pair is checked twice, once in each order.
    for (QWidget* a : controls)
        for (QWidget* b : controls)
            if (a != b && a->isVisible() && b->isVisible() && a->parent() == &dialog &&
                b->parent() == &dialog)
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + " / " + b->objectName()));

    const QPixmap picture = dialog.grab();
    // grab() renders at the device pixel ratio, so the pixmap is the dialog's logical size scaled
    // by that ratio.
    QCOMPARE(picture.size(), dialog.size() * picture.devicePixelRatio());
    const QImage image = picture.toImage();
    // A pixel near the corner, in device pixels, must have the dialog's fixed background colour.
    QCOMPARE(QColor(image.pixel(2, 2)), QColor(245, 245, 100));

    // The picture is saved only when the variable names a folder; otherwise only the layout is
    // checked.
    const QString folder = qEnvironmentVariable("CORVANTIS_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(picture.save(QDir(folder).filePath(file), "PNG"));
}

QTEST_MAIN(DialogScreenshotTest)
#include "dialog_screenshot_test.moc"
