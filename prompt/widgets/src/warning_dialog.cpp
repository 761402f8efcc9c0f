/*
 * A window for one question that stays on top and does not take the keyboard when it appears. It
 * lays out the template's controls in dialog units and counts down once a tick. For the first
 * keyGrace after showing, it swallows every key aimed at itself. It ends exactly once through
 * finishWith(), recording a DialogClose reason that outcome() reports together with both check
 * boxes. Only the Allow button accepts the dialog.
 */
#include "prompt/warning_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "prompt/dialog_template.h"
#include "prompt/question_text.h"

namespace corvantis::prompt {

namespace {

const QColor kBackground(245, 245, 100);

// ShortcutOverride and Shortcut are included so that, during the grace period, a key cannot reach
// a control by its mnemonic either.
bool isKeyEvent(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
           type == QEvent::ShortcutOverride || type == QEvent::Shortcut;
}

// Measures the advance of the 52 letters and the line height of the dialog's font, and
// DialogUnits::fromFont derives its scale from these two numbers.
DialogUnits unitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    return DialogUnits::fromFont(metrics.horizontalAdvance(QStringLiteral(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                                 metrics.height());
}

}  // namespace

// CustomizeWindowHint together with only WindowTitleHint gives a title bar with no minimize,
// maximize or close button, so the dialog ends only through its buttons, Escape or the countdown.
WarningDialog::WarningDialog(const PromptQuestion& question, DialogTiming timing)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      timing_(timing) {
    setWindowTitle(QString::fromLatin1(kDialogTitle));
    // Not modal, and shown without being activated: the window that has the keyboard keeps it.
    // The dialog still takes the keyboard when clicked.
    setModal(false);
    setAttribute(Qt::WA_ShowWithoutActivating);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    // Without autofill the palette's Window colour would not be painted behind the controls.
    setAutoFillBackground(true);

    buildControls(question);

    // The tick timer is only set up here; showEvent() starts it on the first show.
    tickTimer_.setInterval(timing_.tick);
    connect(&tickTimer_, &QTimer::timeout, this, &WarningDialog::onTick);
    graceTimer_.setSingleShot(true);
    connect(&graceTimer_, &QTimer::timeout, this, &WarningDialog::endKeyGrace);
}

WarningDialog::~WarningDialog() {
    stopFiltering();
}

void WarningDialog::buildControls(const PromptQuestion& question) {
    const DialogUnits units = unitsOf(font());
    setFixedSize(units.toPixels(kDialogSizeUnits));

    // Created in template order, which is the tab order.
    for (const TemplateControl& control : kWarningTemplate) {
        const QString text = QString::fromLatin1(control.text);
        QWidget* widget = nullptr;
        switch (control.id) {
            case kIdAllow:
                widget = allow_ = new QPushButton(text, this);
                break;
            case kIdDeny:
                widget = deny_ = new QPushButton(text, this);
                break;
            case kIdUntilRestart:
                widget = untilRestart_ = new QCheckBox(text, this);
                break;
            case kIdRemember:
                widget = remember_ = new QCheckBox(text, this);
                break;
            case kIdMessage:
                widget = buildMessage(question);
                break;
            case kIdCountdown:
                widget = countdown_ = new QLabel(this);
                countdown_->setTextFormat(Qt::PlainText);
                countdown_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                countdown_->setText(initialCountdownText());
                break;
        }
        // Each widget is named after its template id (an id of 3 gives "control3"), so it can be
        // found by name.
        widget->setObjectName(QStringLiteral("control%1").arg(control.id));
        widget->setGeometry(units.toPixels(control.units));
    }
    // The tab chain runs Allow, Deny, until restart, remember; the message labels are left out of
    // it.
    setTabOrder(allow_, deny_);
    setTabOrder(deny_, untilRestart_);
    setTabOrder(untilRestart_, remember_);

    untilRestart_->setChecked(question.untilRestart);
    // When hideRemember is set, the box is both unchecked and hidden, so outcome() reports
    // remember as false whatever the question asked for.
    remember_->setChecked(question.remember && !question.hideRemember);
    if (question.hideRemember)
        remember_->hide();
    // No default button, and not even one that becomes default when focused.
    for (QPushButton* button : {allow_, deny_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The keyboard starts on the dialog itself, where Enter and Space do nothing: a button is
    // reached only by clicking or by Tab.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();

    connect(allow_, &QPushButton::clicked, this, [this] { finishWith(DialogClose::AllowButton); });
    connect(deny_, &QPushButton::clicked, this, [this] { finishWith(DialogClose::DenyButton); });
}

// The heading always appears. A structured message also gets a program row and a file row, each a
// caption over an indented NameField. An unstructured one keeps these rows but hides them and lets
// the heading wrap and take the free height.
QWidget* WarningDialog::buildMessage(const PromptQuestion& question) {
    const QuestionText text = splitQuestionMessage(question.message);
    auto* area = new QWidget(this);
    auto* lines = new QVBoxLayout(area);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    // Plain text everywhere: names in the message come from other programs.
    auto plainLabel = [area](const QString& shown) {
        auto* label = new QLabel(area);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(shown);
        return label;
    };
    message_ = plainLabel(text.heading);
    lines->addWidget(message_);
    if (!text.structured) {
        message_->setWordWrap(true);
        lines->setStretchFactor(message_, 1);
    }
    const int lineHeight = fontMetrics().height();
    // The name rows are indented by the width of four spaces in the dialog's font.
    const int indent = fontMetrics().horizontalAdvance(QStringLiteral("    "));
    auto addName = [&](const QString& caption, const QString& name, QLabel** captionLabel,
                       NameField** field, QLabel* besideCaption) {
        lines->addSpacing(lineHeight);
        *captionLabel = plainLabel(caption);
        if (besideCaption) {
            auto* captionRow = new QHBoxLayout;
            captionRow->setContentsMargins(0, 0, 0, 0);
            captionRow->addWidget(*captionLabel);
            captionRow->addStretch(1);
            captionRow->addWidget(besideCaption);
            lines->addLayout(captionRow);
        } else {
            lines->addWidget(*captionLabel);
        }
        *field = new NameField(area);
        (*field)->setFixedHeight(lineHeight);
        (*field)->setName(name);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(indent, 0, 0, 0);
        row->addWidget(*field);
        lines->addLayout(row);
        // The rows are built and then hidden, so program_, file_ and the captions are never null,
        // even for an unstructured message.
        if (!text.structured) {
            (*captionLabel)->hide();
            (*field)->hide();
            if (besideCaption)
                besideCaption->hide();
        }
    };
    // Who runs the program sits on the caption's line, so the layout keeps its height.
    opener_ = plainLabel(openerText(question.processId, question.userId, question.userName));
    opener_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    addName(text.programCaption, text.program, &programCaption_, &program_, opener_);
    addName(text.fileCaption, text.file, &fileCaption_, &file_, nullptr);
    lines->addStretch(1);
    return area;
}

// Meaningful only after finishWith(): how_ is set there, and the check boxes are read live.
DialogOutcome WarningDialog::outcome() const {
    return DialogOutcome{how_, untilRestart_->isChecked(), remember_->isChecked()};
}

void WarningDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show centres the dialog, starts the countdown and opens the key grace, so
    // hiding and showing again restarts none of them.
    if (shown_)
        return;
    shown_ = true;
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    tickTimer_.start();
    // A zero or negative grace lets keys through at once and installs no filter.
    if (timing_.keyGrace.count() > 0) {
        qApp->installEventFilter(this);
        filtering_ = true;
        graceTimer_.start(timing_.keyGrace);
    } else {
        takesKeys_ = true;
    }
}

// The filter sits on the whole application but only catches keys aimed at the dialog or its
// children while takesKeys_ is false; keys for other windows always pass.
bool WarningDialog::eventFilter(QObject* watched, QEvent* event) {
    if (!takesKeys_ && isKeyEvent(event->type())) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && (widget == this || isAncestorOf(widget))) {
            // An accepted override keeps the key from triggering a shortcut (such as Alt+A).
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void WarningDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Return counts only with no modifier, and keypad Enter only with the keypad modifier alone;
    // Shift+Return and the like go on to QDialog.
    const bool enter = (key == Qt::Key_Return && event->modifiers() == Qt::NoModifier) ||
                       (key == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
    if (enter) {
        // Enter presses the button the user has moved to, and nothing else.
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        // Enter on a check box, or with the dialog itself focused, does nothing.
        if (button != nullptr && (button == allow_ || button == deny_))
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WarningDialog::endKeyGrace() {
    takesKeys_ = true;
    stopFiltering();
}

// Safe to call repeatedly: filtering_ makes sure the filter is removed only once.
void WarningDialog::stopFiltering() {
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
}

void WarningDialog::onTick() {
    // The label and the ticked signal are updated before the dialog closes, so the last tick is
    // still shown.
    const bool expired = countdownState_.tick();
    countdown_->setText(countdownState_.text());
    emit ticked(countdownState_.secondsLeft());
    if (expired)
        finishWith(DialogClose::Countdown);
}

// Escape and every other reject path end up here. finishWith() calls the base QDialog::reject(),
// so this override is not entered again.
void WarningDialog::reject() {
    finishWith(DialogClose::Escape);
}

void WarningDialog::finishWith(DialogClose how) {
    // A click, the countdown and Escape may all arrive; only the first one sets how_.
    if (finished_)
        return;
    finished_ = true;
    how_ = how;
    // The timers and the filter are stopped before accept or reject emit finished, so the
    // presenter's handler sees the final state.
    tickTimer_.stop();
    graceTimer_.stop();
    stopFiltering();
    if (how == DialogClose::AllowButton)
        QDialog::accept();
    else
        QDialog::reject();
}

}  // namespace corvantis::prompt
