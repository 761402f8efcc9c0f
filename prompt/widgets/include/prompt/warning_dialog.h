// The access warning dialog "Corvantis warning": the engine's message, Allow and Deny, the boxes
// "Apply until system restart" and "Remeber and always allow", and a countdown that closes it as
// Deny after 30 ticks. No key meant for another window may answer it: it appears without being
// activated and is not modal, it has no default button (Enter presses only the button the user has
// tabbed to), the keyboard focus starts on the dialog itself rather than on a button, and keys are
// ignored for its first second all the same. A mouse click on Allow or Deny always counts; Escape
// denies once the dialog has the keyboard. The program and the file are shown on lines of their
// own, each made visible (see visible_text.h) and shortened in the middle to fit.
#pragma once

#include <QDialog>
#include <QTimer>
#include <chrono>

#include "prompt/countdown.h"
#include "prompt/dialog_outcome.h"
#include "prompt/name_field.h"
#include "prompt/prompt_question.h"

class QCheckBox;
class QLabel;
class QKeyEvent;
class QPushButton;

namespace corvantis::prompt {

struct DialogTiming {
    std::chrono::milliseconds tick{1000};      // one step of the countdown
    std::chrono::milliseconds keyGrace{1000};  // keys are ignored this long after it appears
};

class WarningDialog : public QDialog {
    Q_OBJECT

  public:
    explicit WarningDialog(const PromptQuestion& question, DialogTiming timing = {});
    ~WarningDialog() override;

    // How the dialog closed (Countdown while it is open) and the boxes as they stand.
    DialogOutcome outcome() const;
    // False during the first moments after the dialog appeared.
    bool takesKeys() const { return takesKeys_; }

    QPushButton* allowButton() const { return allow_; }
    QPushButton* denyButton() const { return deny_; }
    QCheckBox* untilRestartBox() const { return untilRestart_; }
    QCheckBox* rememberBox() const { return remember_; }
    // The heading line (all of the message when it did not have the engine's shape).
    QLabel* messageLabel() const { return message_; }
    QLabel* programCaption() const { return programCaption_; }
    NameField* programField() const { return program_; }
    // Process id and user of the program, beside its caption; empty when unknown.
    QLabel* openerLabel() const { return opener_; }
    QLabel* fileCaption() const { return fileCaption_; }
    NameField* fileField() const { return file_; }
    QLabel* countdownLabel() const { return countdown_; }

  signals:
    // After each countdown step, with the line already showing `secondsLeft`.
    void ticked(int secondsLeft);

  public slots:
    // Escape, or a close request of the window system: Deny.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildControls(const PromptQuestion& question);
    QWidget* buildMessage(const PromptQuestion& question);
    void onTick();
    void endKeyGrace();
    void stopFiltering();
    void finishWith(DialogClose how);

    DialogTiming timing_;
    Countdown countdownState_;
    QTimer tickTimer_;
    QTimer graceTimer_;
    bool shown_ = false;
    bool takesKeys_ = false;
    bool filtering_ = false;
    bool finished_ = false;
    DialogClose how_ = DialogClose::Countdown;

    QPushButton* allow_ = nullptr;
    QPushButton* deny_ = nullptr;
    QCheckBox* untilRestart_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* programCaption_ = nullptr;
    NameField* program_ = nullptr;
    QLabel* opener_ = nullptr;
    QLabel* fileCaption_ = nullptr;
    NameField* file_ = nullptr;
    QLabel* countdown_ = nullptr;
};

}  // namespace corvantis::prompt
