// Shows the warning dialog, one at a time for the whole process: a question that comes while a
// dialog is open is refused. Owns the open dialog; reports how it closed to the asker.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "prompt/warning_dialog.h"

namespace corvantis::prompt {

class PromptPresenter : public QObject {
    Q_OBJECT

  public:
    using Done = std::function<void(const DialogOutcome& outcome)>;
    // Called with each dialog right after it is shown: the seam through which tests answer.
    using ShownHook = std::function<void(WarningDialog& dialog)>;

    explicit PromptPresenter(DialogTiming timing = {}, ShownHook shown = {},
                             QObject* parent = nullptr);
    ~PromptPresenter() override;

    // Shows a dialog for `question`; `done` runs once when it closes (possibly before ask()
    // returns, when the hook answers at once). False, with no dialog, while another is open.
    bool ask(const PromptQuestion& question, Done done);
    bool busy() const { return !dialog_.isNull(); }
    // Closes the open dialog without an answer; its `done` is not called.
    void withdraw();

  private:
    DialogTiming timing_;
    ShownHook shown_;
    QPointer<WarningDialog> dialog_;
    Done done_;
};

// --socket-fd: asks the question that came on `fd` and writes the answer back there. True when
// the answer went out.
bool answerOnSocket(int fd, const PromptQuestion& question, PromptPresenter& presenter);

}  // namespace corvantis::prompt
