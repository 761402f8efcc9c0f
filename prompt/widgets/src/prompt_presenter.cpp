/*
 * Shows one WarningDialog at a time and hands its outcome to a callback. ask() creates the dialog,
 * keeps the callback in done_, and waits for QDialog::finished; withdraw() drops a pending dialog
 * without calling back. answerOnSocket() runs a local event loop until the callback fires, then
 * writes the answer for the question's sequence number to a descriptor.
 */
#include "prompt/prompt_presenter.h"

#include <QEventLoop>
#include <optional>

#include "prompt/request_io.h"

namespace corvantis::prompt {

namespace {

constexpr std::chrono::seconds kAnswerSendLimit{5};

}  // namespace

PromptPresenter::PromptPresenter(DialogTiming timing, ShownHook shown, QObject* parent)
    : QObject(parent), timing_(timing), shown_(std::move(shown)) {}

// Deletes a dialog still pending; once a dialog has finished or been withdrawn, dialog_ is already
// cleared here.
PromptPresenter::~PromptPresenter() {
    delete dialog_.data();
}

bool PromptPresenter::ask(const PromptQuestion& question, Done done) {
    if (busy())
        return false;
    auto* dialog = new WarningDialog(question, timing_);
    dialog_ = dialog;
    done_ = std::move(done);
    // Both fields are cleared before done runs, so when the callback is called no dialog is
    // pending any more.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (dialog_ != dialog)
            return;
        const DialogOutcome outcome = dialog->outcome();
        dialog_.clear();
        dialog->deleteLater();
        Done done = std::move(done_);
        done_ = nullptr;
        if (done)
            done(outcome);
    });
    dialog->show();
    if (shown_)
        shown_(*dialog);
    return true;
}

void PromptPresenter::withdraw() {
    if (WarningDialog* dialog = dialog_.data()) {
        dialog_.clear();
        done_ = nullptr;
        // Disconnecting keeps a later finish of this dialog from reaching the handler set up in
        // ask(); the question gets no answer through done.
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
}

bool answerOnSocket(int fd, const PromptQuestion& question, PromptPresenter& presenter) {
    std::optional<DialogOutcome> outcome;
    QEventLoop loop;
    const bool asked = presenter.ask(question, [&](const DialogOutcome& closed) {
        outcome = closed;
        loop.quit();
    });
    if (!asked)
        return false;
    // The loop is skipped when the callback already ran inside ask().
    if (!outcome)
        loop.exec();
    int error = 0;
    return writeAnswer(fd, answerFor(question.sequence, *outcome, question.hideRemember),
                       kAnswerSendLimit, &error);
}

}  // namespace corvantis::prompt
