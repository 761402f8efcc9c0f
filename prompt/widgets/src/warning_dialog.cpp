#include "prompt/warning_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "prompt/dialog_template.h"

namespace corvantis::prompt {

namespace {

const QColor kBackground(245, 245, 100);

bool isKeyEvent(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
           type == QEvent::ShortcutOverride || type == QEvent::Shortcut;
}

DialogUnits unitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    return DialogUnits::fromFont(metrics.horizontalAdvance(QStringLiteral(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                                 metrics.height());
}

}  // namespace

WarningDialog::WarningDialog(const PromptQuestion& question, DialogTiming timing)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      timing_(timing) {
    setWindowTitle(QString::fromLatin1(kDialogTitle));
    setModal(true);
    // Appear without taking the keyboard focus; the window still takes it when clicked.
    setAttribute(Qt::WA_ShowWithoutActivating);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setAutoFillBackground(true);

    buildControls(question);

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
                allow_->setDefault(true);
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
                widget = message_ = new QLabel(this);
                // Plain text: paths and names in the message come from other programs.
                message_->setTextFormat(Qt::PlainText);
                message_->setWordWrap(true);
                message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                message_->setText(displayText(question.message));
                break;
            case kIdCountdown:
                widget = countdown_ = new QLabel(this);
                countdown_->setTextFormat(Qt::PlainText);
                countdown_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                countdown_->setText(initialCountdownText());
                break;
        }
        widget->setObjectName(QStringLiteral("control%1").arg(control.id));
        widget->setGeometry(units.toPixels(control.units));
    }
    setTabOrder(allow_, deny_);
    setTabOrder(deny_, untilRestart_);
    setTabOrder(untilRestart_, remember_);

    untilRestart_->setChecked(question.untilRestart);
    remember_->setChecked(question.remember && !question.hideRemember);
    if (question.hideRemember)
        remember_->hide();
    allow_->setFocus();

    connect(allow_, &QPushButton::clicked, this, [this] { finishWith(DialogClose::AllowButton); });
    connect(deny_, &QPushButton::clicked, this, [this] { finishWith(DialogClose::DenyButton); });
}

DialogOutcome WarningDialog::outcome() const {
    return DialogOutcome{how_, untilRestart_->isChecked(), remember_->isChecked()};
}

void WarningDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    tickTimer_.start();
    if (timing_.keyGrace.count() > 0) {
        qApp->installEventFilter(this);
        filtering_ = true;
        graceTimer_.start(timing_.keyGrace);
    } else {
        takesKeys_ = true;
    }
}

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

void WarningDialog::endKeyGrace() {
    takesKeys_ = true;
    stopFiltering();
}

void WarningDialog::stopFiltering() {
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
}

void WarningDialog::onTick() {
    const bool expired = countdownState_.tick();
    countdown_->setText(countdownState_.text());
    emit ticked(countdownState_.secondsLeft());
    if (expired)
        finishWith(DialogClose::Countdown);
}

void WarningDialog::reject() {
    finishWith(DialogClose::Escape);
}

void WarningDialog::finishWith(DialogClose how) {
    if (finished_)
        return;
    finished_ = true;
    how_ = how;
    tickTimer_.stop();
    graceTimer_.stop();
    stopFiltering();
    if (how == DialogClose::AllowButton)
        QDialog::accept();
    else
        QDialog::reject();
}

}  // namespace corvantis::prompt
