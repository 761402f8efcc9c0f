// The held operations waiting for the engine's answer. Owns the held operations (and so their
// fanotify descriptors) and the engine's question event (an eventfd handed over on the control
// device); guarded by its own mutex. Callers get settled operations back as Outcomes and answer
// the kernel themselves, outside this lock.
//
// Questions go to the engine one at a time. The question on screen stays until it is settled;
// the next one is chosen round-robin: first the user asked least recently (a user not asked yet
// comes first), then that user's process asked least recently, then its oldest question. So one
// user's flood delays another user's question by one question at most. Opens of the same file by
// the same program of the same user while a question is pending join that question and share its
// answer. Held opens are bounded in total and per opener (process and user), so that one program
// or one user cannot fill the queue and have everyone else's questions refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "held_operation.h"
#include "platform/unique_fd.h"
#include "vestral.h"

namespace vestrald {

struct PendingQuestion {
    uint32_t id = 0;
    std::string filePath;
    std::string programPath;
    std::string programName;
    std::string itemName;  // empty: an executable-file question
    std::string itemPrograms;
    Opener asker;  // the opener of its first operation: whose turn it takes
    SteadyClock::time_point deadline{};
    bool delivered = false;
    std::vector<HeldOperation> operations;
};

// What a reply settled: the question and the decision, for the caller's follow-up work.
struct Answer {
    bool known = false;  // false: the question was already settled (expired, withdrawn)
    AccessDecision decision = 0;
    PendingQuestion question;  // its operations moved into `outcomes`
    std::vector<Outcome> outcomes;
};

// How many opens may be held: in total, by one process, by one user.
struct HeldLimits {
    size_t total = 4096;
    size_t perProcess = 64;
    size_t perUser = 256;

    // A process may hold 1/64 of the total and a user 1/16 (at least one each).
    static HeldLimits fromTotal(size_t total);
};

class QuestionQueue {
  public:
    QuestionQueue(std::chrono::milliseconds timeout, HeldLimits limits);

    // Takes a held operation. Returns the outcomes to settle at once: empty when the operation
    // now waits for the engine; a denial when no engine listens or too much is held already
    // ("DENY BUSY" in total, "DENY OPENER BUSY" by this process or user).
    std::vector<Outcome> hold(HeldOperation operation);

    // The engine's question event: signalled (eventfd write) whenever a question waits that the
    // engine has not fetched. `owner` identifies the connection that handed it over.
    void setQuestionEvent(platform::UniqueFd event, uint64_t owner);
    bool hasQuestionEvent() const;
    // Forgets the event and denies everything held: the engine cannot answer any more.
    std::vector<Outcome> withdraw(const std::string& reason);
    // As withdraw, when `owner` is the connection that handed the event over.
    std::vector<Outcome> ownerGone(uint64_t owner, const std::string& reason);

    // Fills `out` with the question being asked (validity marker 1, question id in the driver's
    // first reserved word, the program's full path, its QuestionOpener at the start of
    // Reserved2), or zeros with marker 0 when none waits. The same question comes back until it
    // is settled.
    void fetch(AccessQuestion& out);

    // Settles the question the reply names. An unknown id (already settled) settles nothing.
    Answer reply(const AccessQuestion& in);

    // Denies questions whose deadline passed.
    std::vector<Outcome> expire(SteadyClock::time_point now);
    std::optional<SteadyClock::time_point> nextDeadline() const;

    // Settles each waiting question for which `decide` returns a verdict (true allow).
    std::vector<Outcome> settleWhere(
        const std::function<std::optional<bool>(const PendingQuestion&)>& decide,
        const std::string& allowReason, const std::string& denyReason);

    std::vector<Outcome> denyAll(const std::string& reason);
    size_t heldCount() const;

    static bool allows(AccessDecision decision);
    static std::string reasonFor(AccessDecision decision);

  private:
    // The question being asked; chooses the next one round-robin when none is. Null: none waits.
    PendingQuestion* currentLocked();
    PendingQuestion* chooseNextLocked();
    void signalLocked();
    void countLocked(const Opener& opener, int delta);
    void settleLocked(PendingQuestion& question, bool allow, const std::string& reason,
                      std::vector<Outcome>& outcomes);
    std::vector<Outcome> denyAllLocked(const std::string& reason);

    const std::chrono::milliseconds timeout_;
    const HeldLimits limits_;
    mutable std::mutex mutex_;
    std::deque<PendingQuestion> questions_;  // in the order they came
    uint32_t current_ = 0;                   // id of the question being asked; 0: none
    // When each user, and each process of a user, with waiting questions was last asked (a
    // number that grows with every question asked); absent: not asked while it waited.
    uint64_t turn_ = 0;
    std::map<uint32_t, uint64_t> userTurns_;
    std::map<std::pair<uint32_t, pid_t>, uint64_t> processTurns_;
    platform::UniqueFd event_;
    uint64_t eventOwner_ = 0;
    uint32_t nextId_ = 1;
    size_t held_ = 0;
    std::map<pid_t, size_t> heldByProcess_;
    std::map<uint32_t, size_t> heldByUser_;
};

}  // namespace vestrald
