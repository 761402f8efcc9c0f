#include "access_request_thread.h"

#include <cstring>
#include <new>
#include <string_view>

#include "access_decision.h"
#include "fetched_question.h"
#include "platform/user_groups.h"

namespace engine {

namespace {

// A text field of the question up to its NUL, never past the field.
template <size_t N>
std::string_view field(const char (&text)[N]) {
    return std::string_view(text, ::strnlen(text, N));
}

// Who attempts the access, from the start of the driver's Reserved2, with the user's name.
AccessOpener opener(const AccessQuestion& question) {
    QuestionOpener told;
    std::memcpy(&told, question.Reserved2, sizeof(told));
    AccessOpener opener;
    if (told.ProcessId == 0)
        return opener;
    opener.processId = told.ProcessId;
    opener.userId = told.UserId;
    opener.userName = platform::userNameOf(told.UserId);
    return opener;
}

}  // namespace

std::unique_ptr<AccessRequestThread> AccessRequestThread::create(AccessRequestParts parts) {
    if (!parts.channel || !parts.scheduler)
        return nullptr;
    auto stop = platform::StopEvent::create();
    if (!stop)
        return nullptr;
    auto questionEvent = platform::ShareableEvent::create();
    if (!questionEvent)
        return nullptr;
    return std::unique_ptr<AccessRequestThread>(
        new AccessRequestThread(std::move(parts), std::move(*stop), std::move(*questionEvent)));
}

AccessRequestThread::~AccessRequestThread() {
    requestStop();
    join();
}

bool AccessRequestThread::start() {
    if (thread_.joinable())
        return false;
    finished_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        finished_ = true;
        return false;
    }
    return true;
}

void AccessRequestThread::requestStop() {
    stop_.set();
}

void AccessRequestThread::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool AccessRequestThread::listenAgain() {
    return parts_.channel->listen(questionEvent_);
}

void AccessRequestThread::debug(std::string_view text) const {
    if (parts_.debug)
        parts_.debug(text);
}

void AccessRequestThread::run() {
    struct Finished {
        std::atomic<bool>& flag;
        ~Finished() { flag = true; }
    } finished{finished_};

    // Without its buffer the thread ends at once, before it has used the request handle.
    std::unique_ptr<AccessQuestion> question(new (std::nothrow) AccessQuestion());
    if (!question)
        return;
    try {
        debug("t will be sent to driver!!!\r\n");
        if (parts_.channel->listen(questionEvent_))
            loop(*question);
    } catch (...) {
        // The thread ends as on a failure.
    }
    // Follow-ups and write-backs still due go out on the request handle before it closes.
    parts_.scheduler->drain();
    parts_.channel->close();
}

void AccessRequestThread::loop(AccessQuestion& question) {
    for (;;) {
        debug("Gui thread to wait\r\n");
        // The stop event wakes the wait too, so a stop is honoured at once rather than after up
        // to a whole wait.
        if (questionEvent_.waitUnless(stop_, parts_.times.questionWait) ==
            platform::ShareableEvent::WaitResult::Set) {
            debug("Gui thread be signaled \r\n");
            question.Valid = 1;
            if (parts_.channel->fetch(question)) {
                debug("pFunc(pInfoBlock); \r\n");
                if (question.Valid == 1 && !handleGuarded(question))
                    return;
            }
        }
        if (stop_.isSet())
            return;
    }
}

bool AccessRequestThread::handleGuarded(AccessQuestion& question) {
    try {
        return handle(question);
    } catch (...) {
        // The question was answered DenyOnce on the way out; the thread takes the next one.
        return true;
    }
}

bool AccessRequestThread::handle(AccessQuestion& question) {
    FetchedQuestion fetched(*parts_.channel, question);
    AccessDecision decision = DenyOnce;
    if (parts_.popupsHidden && !parts_.popupsHidden()) {
        decision = parts_.prompt ? askAccessDecision(*parts_.prompt, field(question.FilePath),
                                                     field(question.Process),
                                                     field(question.ItemPrograms), opener(question))
                                 : decisionFor(std::nullopt, false);
    }
    if (!fetched.answer(decision))
        return false;
    debug("LINTREL_replayinfo been sent \r\n");
    try {
        if (decision == AllowOnce || decision == DenyOnce) {
            // The same bytes again, decision unchanged; the buffer itself goes on to the next
            // question.
            auto copy = std::make_shared<AccessQuestion>(question);
            std::shared_ptr<QuestionChannel> channel = parts_.channel;
            parts_.scheduler->schedule(parts_.times.followUpDelay,
                                       [channel, copy] { channel->followUp(*copy); });
        } else if (decision == AllowAlways && parts_.writeBack) {
            parts_.scheduler->schedule(parts_.times.writeBackDelay, parts_.writeBack);
        }
    } catch (const std::bad_alloc&) {
        // No memory for the follow-up: it is skipped, as a failed follow-up would be ignored.
    }
    return true;
}

}  // namespace engine
