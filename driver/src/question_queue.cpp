/*
 * Holds intercepted operations as questions for an engine, chooses which question is being asked,
 * and turns answers, timeouts and withdrawals into Outcomes for the caller to settle. hold checks
 * the total and per-opener limits, then joins the operation to a matching question or appends a
 * new one; countLocked keeps held_, heldByProcess_ and heldByUser_ in step with the operations
 * stored. currentLocked and chooseNextLocked pick the current question, signalLocked writes the
 * eventfd, and fetch copies the question out and marks it delivered. reply, settleWhere and the
 * deny paths remove questions through settleLocked and pick and signal the next one when the
 * current one leaves. Public methods take mutex_; the Locked helpers expect it held.
 */
#include "question_queue.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace vestrald {

namespace {

// Truncates to width - 1 bytes and always writes the terminating zero; every caller passes the
// size of a fixed array, so width is never zero.
void copyText(char* field, size_t width, const std::string& text) {
    size_t n = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

HeldLimits HeldLimits::fromTotal(size_t total) {
    // A total of 4096 gives 64 per process and 256 per user; a total of 10 gives 1 and 1; 0 is
    // treated as 1.
    total = std::max<size_t>(total, 1);
    return {total, std::max<size_t>(total / 64, 1), std::max<size_t>(total / 16, 1)};
}

QuestionQueue::QuestionQueue(std::chrono::milliseconds timeout, HeldLimits limits)
    : timeout_(timeout), limits_(limits) {}

void QuestionQueue::countLocked(const Opener& opener, int delta) {
    // A delta of -1 becomes the largest size_t, and unsigned wrap-around makes adding it subtract
    // one. Counts that reach zero are erased, so the maps hold only openers that have operations
    // held.
    held_ += static_cast<size_t>(delta);
    auto bump = [delta](auto& counts, auto key) {
        size_t& count = counts[key];
        count += static_cast<size_t>(delta);
        if (count == 0)
            counts.erase(key);
    };
    bump(heldByProcess_, opener.pid);
    bump(heldByUser_, opener.uid);
}

bool QuestionQueue::allows(AccessDecision decision) {
    // Any other value, including an unknown one, denies, matching the "DENY INVALID DECISION"
    // reason below.
    return decision == AllowOnce || decision == AllowUntilRestart || decision == AllowAlways;
}

std::string QuestionQueue::reasonFor(AccessDecision decision) {
    switch (decision) {
        case AllowUntilRestart:
            return "ALLOW UNTIL RESTART";
        case DenyUntilRestart:
            return "DENY UNTIL RESTART";
        case AllowOnce:
            return "ALLOW ONCE";
        case DenyOnce:
            return "DENY ONCE";
        case AllowAlways:
            return "ALLOW ALWAYS";
        default:
            return "DENY INVALID DECISION";
    }
}

PendingQuestion* QuestionQueue::currentLocked() {
    // current_ is an id, not a pointer: a settled current question is simply not found, and a new
    // one is chosen.
    if (current_ != 0) {
        for (PendingQuestion& question : questions_) {
            if (question.id == current_)
                return &question;
        }
    }
    return chooseNextLocked();
}

PendingQuestion* QuestionQueue::chooseNextLocked() {
    current_ = 0;
    // Users and processes that no longer wait lose their turn record: they come back as new.
    std::set<uint32_t> waitingUsers;
    std::set<std::pair<uint32_t, pid_t>> waitingProcesses;
    for (const PendingQuestion& question : questions_) {
        waitingUsers.insert(question.asker.uid);
        waitingProcesses.insert({question.asker.uid, question.asker.pid});
    }
    // Dropping the records of openers with nothing waiting keeps the maps small and lets a
    // returning opener compete as one not asked yet (turn 0).
    std::erase_if(userTurns_,
                  [&](const auto& entry) { return !waitingUsers.contains(entry.first); });
    std::erase_if(processTurns_,
                  [&](const auto& entry) { return !waitingProcesses.contains(entry.first); });
    auto turnOf = [](const auto& turns, const auto& key) {
        auto found = turns.find(key);
        return found == turns.end() ? uint64_t{0} : found->second;
    };
    // The user asked least recently, then that user's process asked least recently, then the
    // oldest question: the first minimum in arrival order. Turns are unique once given, so ties
    // are between users (or processes) not asked yet, and the one waiting longest wins.
    PendingQuestion* next = nullptr;
    std::pair<uint64_t, uint64_t> best{};
    for (PendingQuestion& question : questions_) {
        const std::pair<uint64_t, uint64_t> turns{
            turnOf(userTurns_, question.asker.uid),
            turnOf(processTurns_, std::pair{question.asker.uid, question.asker.pid})};
        // Pairs compare user turn first, then process turn. Strict < keeps the earliest of equal
        // pairs: user 1 asking A then B and user 2 asking C get A first (all zero), then C (0
        // beats user 1's turn 1), then B.
        if (!next || turns < best) {
            next = &question;
            best = turns;
        }
    }
    if (!next)
        return nullptr;
    // Incremented before use, so every turn handed out is at least 1 and never equals the 0 of
    // "not asked".
    ++turn_;
    userTurns_[next->asker.uid] = turn_;
    processTurns_[{next->asker.uid, next->asker.pid}] = turn_;
    current_ = next->id;
    // Not yet delivered, so signalLocked writes the event for the newly chosen question.
    next->delivered = false;
    return next;
}

void QuestionQueue::signalLocked() {
    PendingQuestion* current = currentLocked();
    // No write without an engine, a question, or when the engine has already fetched the current
    // question; repeated calls therefore signal a question at most once per delivery.
    if (!event_ || !current || current->delivered)
        return;
    uint64_t one = 1;
    // An eventfd write only blocks when the counter is near 2^64; the engine reads it down.
    [[maybe_unused]] ssize_t n = ::write(event_.get(), &one, sizeof(one));
}

void QuestionQueue::settleLocked(PendingQuestion& question, bool allow, const std::string& reason,
                                 std::vector<Outcome>& outcomes) {
    for (HeldOperation& operation : question.operations) {
        countLocked(operation.opener, -1);
        outcomes.push_back({std::move(operation), allow, reason});
    }
    question.operations.clear();
}

std::vector<Outcome> QuestionQueue::hold(HeldOperation operation) {
    std::vector<Outcome> outcomes;
    std::lock_guard lock(mutex_);
    if (!event_) {
        outcomes.push_back({std::move(operation), false, "DENY NO ENGINE"});
        return outcomes;
    }
    // The order of refusals: no engine, then the total limit, then this opener's limits, before
    // any joining.
    if (held_ >= limits_.total) {
        outcomes.push_back({std::move(operation), false, "DENY BUSY"});
        return outcomes;
    }
    auto heldBy = [](const auto& counts, auto key) {
        auto found = counts.find(key);
        return found == counts.end() ? size_t{0} : found->second;
    };
    // Only this opener's excess is refused; everybody else is still asked.
    if (heldBy(heldByProcess_, operation.opener.pid) >= limits_.perProcess ||
        heldBy(heldByUser_, operation.opener.uid) >= limits_.perUser) {
        outcomes.push_back({std::move(operation), false, "DENY OPENER BUSY"});
        return outcomes;
    }
    for (PendingQuestion& question : questions_) {
        // Only the same user's opens join: another user's open must not wait for this user's
        // turn.
        if (question.asker.uid == operation.opener.uid &&
            question.programPath == operation.programPath &&
            question.filePath == operation.filePath && question.itemName == operation.itemName) {
            countLocked(operation.opener, +1);
            question.operations.push_back(std::move(operation));
            return outcomes;
        }
    }
    PendingQuestion question;
    question.id = nextId_++;
    // Id 0 means no current question, so the counter skips it when it wraps.
    if (nextId_ == 0)
        nextId_ = 1;
    question.filePath = operation.filePath;
    question.programPath = operation.programPath;
    question.programName = operation.programName;
    question.itemName = operation.itemName;
    question.itemPrograms = operation.itemPrograms;
    question.asker = operation.opener;
    question.deadline = operation.heldAt + timeout_;
    countLocked(operation.opener, +1);
    question.operations.push_back(std::move(operation));
    questions_.push_back(std::move(question));
    if (current_ == 0)
        signalLocked();  // the only question: asked at once
    return outcomes;
}

void QuestionQueue::setQuestionEvent(platform::UniqueFd event, uint64_t owner) {
    std::lock_guard lock(mutex_);
    event_ = std::move(event);
    eventOwner_ = owner;
    // A new engine has not seen the question being asked.
    if (PendingQuestion* current = currentLocked())
        current->delivered = false;
    signalLocked();
}

bool QuestionQueue::hasQuestionEvent() const {
    std::lock_guard lock(mutex_);
    return event_.valid();
}

std::vector<Outcome> QuestionQueue::denyAllLocked(const std::string& reason) {
    std::vector<Outcome> outcomes;
    for (PendingQuestion& question : questions_)
        settleLocked(question, false, reason, outcomes);
    questions_.clear();
    // With the deque empty this erases every turn record and sets current_ to 0.
    chooseNextLocked();  // forgets every turn
    return outcomes;
}

std::vector<Outcome> QuestionQueue::withdraw(const std::string& reason) {
    std::lock_guard lock(mutex_);
    event_.reset();
    eventOwner_ = 0;
    return denyAllLocked(reason);
}

std::vector<Outcome> QuestionQueue::ownerGone(uint64_t owner, const std::string& reason) {
    std::lock_guard lock(mutex_);
    // A connection that no longer owns the event settles nothing, so its closing cannot deny the
    // questions of the engine that replaced it.
    if (!event_ || eventOwner_ != owner)
        return {};
    event_.reset();
    eventOwner_ = 0;
    return denyAllLocked(reason);
}

std::vector<Outcome> QuestionQueue::denyAll(const std::string& reason) {
    std::lock_guard lock(mutex_);
    return denyAllLocked(reason);
}

void QuestionQueue::fetch(AccessQuestion& out) {
    // Zeroed before locking, so the caller receives zeros with Valid 0 when no question waits.
    std::memset(&out, 0, sizeof(out));
    std::lock_guard lock(mutex_);
    PendingQuestion* current = currentLocked();
    if (!current)
        return;
    PendingQuestion& question = *current;
    copyText(out.FilePath, sizeof(out.FilePath), question.filePath);
    // The program by its full path (its name alone where the path could not be read), and who
    // runs it: the dialog shows both.
    copyText(out.Process, sizeof(out.Process),
             question.programPath.empty() ? question.programName : question.programPath);
    QuestionOpener opener{static_cast<uint32_t>(question.asker.pid), question.asker.uid};
    std::memcpy(out.Reserved2, &opener, sizeof(opener));
    copyText(out.ItemName, sizeof(out.ItemName), question.itemName);
    copyText(out.ItemPrograms, sizeof(out.ItemPrograms), question.itemPrograms);
    // The id goes into Reserved1, where reply reads it back; QuestionOpener is copied into
    // Reserved2 as raw bytes.
    std::memcpy(out.Reserved1, &question.id, sizeof(question.id));
    out.Valid = 1;
    // Stops signalLocked from writing again for this question until it is chosen anew or another
    // engine takes over.
    question.delivered = true;
}

Answer QuestionQueue::reply(const AccessQuestion& in) {
    Answer answer;
    uint32_t id;
    // An id not found leaves the answer with known false and no outcomes.
    std::memcpy(&id, in.Reserved1, sizeof(id));
    std::lock_guard lock(mutex_);
    for (auto it = questions_.begin(); it != questions_.end(); ++it) {
        if (it->id != id)
            continue;
        answer.known = true;
        answer.decision = in.Decision;
        settleLocked(*it, allows(in.Decision), reasonFor(in.Decision), answer.outcomes);
        answer.question = std::move(*it);
        questions_.erase(it);
        // A reply to a question other than the current one leaves the current one on screen.
        if (id == current_) {
            chooseNextLocked();
            signalLocked();
        }
        break;
    }
    return answer;
}

std::vector<Outcome> QuestionQueue::expire(SteadyClock::time_point now) {
    // The verdict is always false, so the empty allow reason is never used.
    return settleWhere(
        [now](const PendingQuestion& question) -> std::optional<bool> {
            if (question.deadline <= now)
                return false;
            return std::nullopt;
        },
        "", "DENY TIMEOUT");
}

std::optional<SteadyClock::time_point> QuestionQueue::nextDeadline() const {
    std::lock_guard lock(mutex_);
    std::optional<SteadyClock::time_point> next;
    for (const PendingQuestion& question : questions_) {
        // Scans every question, since joining and arrival order do not keep the deadlines sorted;
        // empty queue: nullopt.
        if (!next || question.deadline < *next)
            next = question.deadline;
    }
    return next;
}

std::vector<Outcome> QuestionQueue::settleWhere(
    const std::function<std::optional<bool>(const PendingQuestion&)>& decide,
    const std::string& allowReason, const std::string& denyReason) {
    std::vector<Outcome> outcomes;
    std::lock_guard lock(mutex_);
    bool currentGone = false;
    for (auto it = questions_.begin(); it != questions_.end();) {
        std::optional<bool> verdict = decide(*it);
        if (verdict) {
            // Erasing from the deque is safe for the current question because it is tracked by id;
            // currentGone leads to a new choice and signal once the loop ends.
            currentGone |= it->id == current_;
            settleLocked(*it, *verdict, *verdict ? allowReason : denyReason, outcomes);
            it = questions_.erase(it);
        } else {
            ++it;
        }
    }
    if (currentGone) {
        chooseNextLocked();
        signalLocked();
    }
    return outcomes;
}

size_t QuestionQueue::heldCount() const {
    std::lock_guard lock(mutex_);
    // Counts held operations, including joined ones, not questions.
    return held_;
}

}  // namespace vestrald
