/*
 * Exercises QuestionQueue, which holds file opens until an engine answers an access question about
 * them, or settles them at once when they cannot be held. Opens go in through hold; the engine
 * takes the current question with fetch and settles it with reply, while expire and ownerGone end
 * waits from outside. The Engine helper attaches an eventfd under owner 7, so a test can count how
 * often a new current question was signalled. A hold that returns no outcomes is waiting; any
 * returned outcome is already final.
 */
#include "question_queue.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

namespace vestrald {
namespace {

using namespace std::chrono_literals;

// The clock's epoch; every held time is an offset from it, so with a 60s wait an open held at
// kStart is due at exactly kStart + 60s.
const SteadyClock::time_point kStart{};

HeldOperation operation(const std::string& program, const std::string& file,
                        SteadyClock::time_point at = kStart, const std::string& item = "/DATA") {
    HeldOperation op;
    op.programPath = "/usr/bin/" + program;
    op.programName = program;
    op.filePath = file;
    op.itemName = item;
    // An operation with an empty item name also gets empty item programs.
    op.itemPrograms = item.empty() ? "" : "EDITOR:";
    op.heldAt = at;
    return op;
}

// A read returns the eventfd's counter and resets it to zero; on the non-blocking descriptor an
// unsignalled counter makes the read fail, which yields 0, so each call counts only the signals
// since the previous one.
uint64_t drain(int eventFd) {
    uint64_t count = 0;
    return ::read(eventFd, &count, sizeof(count)) == sizeof(count) ? count : 0;
}

struct Engine {
    // Limits of 100 each stay above the 60 holds of the largest test below, so no test here is
    // refused for being busy.
    QuestionQueue queue{60s, HeldLimits{100, 100, 100}};
    int event = -1;
    Engine() {
        event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // The queue owns a duplicate through UniqueFd while `event` stays with the test for drain;
        // owner 7 is the value ownerGone must match.
        queue.setQuestionEvent(platform::UniqueFd(::dup(event)), 7);
    }
    ~Engine() { ::close(event); }
    AccessQuestion fetch() {
        AccessQuestion q;
        queue.fetch(q);
        return q;
    }
    // The question is taken by value, so the caller's copy stays unchanged and can be replied to a
    // second time.
    Answer reply(AccessQuestion q, AccessDecision decision) {
        q.Decision = decision;
        return queue.reply(q);
    }
};

TEST(QuestionQueue, WithoutAnEngineEveryOperationIsDeniedAtOnce) {
    QuestionQueue queue(60s, HeldLimits{10, 10, 10});
    auto outcomes = queue.hold(operation("cat", "/data/a"));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].allow);
    EXPECT_EQ(outcomes[0].reason, "DENY NO ENGINE");
    AccessQuestion q;
    queue.fetch(q);
    // Valid 0 marks an empty question.
    EXPECT_EQ(q.Valid, 0u) << "no question waits";
}

TEST(QuestionQueue, OneQuestionAtATimeAndIdenticalOpensShareTheAnswer) {
    Engine engine;
    EXPECT_TRUE(engine.queue.hold(operation("cat", "/data/a")).empty());
    EXPECT_TRUE(engine.queue.hold(operation("cat", "/data/a")).empty());  // joins the first
    EXPECT_TRUE(engine.queue.hold(operation("cat", "/data/b")).empty());
    // The joined open and the one for /data/b wait behind the current question, so only the first
    // hold signals.
    EXPECT_EQ(drain(engine.event), 1u) << "signalled once for the first question";

    AccessQuestion first = engine.fetch();
    EXPECT_EQ(first.Valid, 1u);
    EXPECT_STREQ(first.FilePath, "/data/a");
    EXPECT_STREQ(first.Process, "/usr/bin/cat") << "the program by its full path";
    EXPECT_STREQ(first.ItemName, "/DATA");
    EXPECT_STREQ(first.ItemPrograms, "EDITOR:");
    EXPECT_STREQ(engine.fetch().FilePath, "/data/a") << "the same question until it is answered";

    Answer answer = engine.reply(first, AllowOnce);
    ASSERT_TRUE(answer.known);
    // Two outcomes: the second identical open joined the first question.
    ASSERT_EQ(answer.outcomes.size(), 2u);
    EXPECT_TRUE(answer.outcomes[0].allow && answer.outcomes[1].allow);
    EXPECT_EQ(drain(engine.event), 1u) << "signalled again for the next question";
    AccessQuestion second = engine.fetch();
    EXPECT_STREQ(second.FilePath, "/data/b");

    // A second reply to an answered question settles nothing.
    EXPECT_FALSE(engine.reply(first, DenyOnce).known);
    // Only /data/b is still held.
    EXPECT_EQ(engine.queue.heldCount(), 1u);
}

TEST(QuestionQueue, DecisionCodesAllowOrDeny) {
    // 0, 6 and -1 are not among the named codes and all end in a denial; the reason contains
    // "DENY" exactly when the open is denied.
    const std::pair<AccessDecision, bool> cases[] = {{AllowUntilRestart, true},
                                                     {DenyUntilRestart, false},
                                                     {AllowOnce, true},
                                                     {DenyOnce, false},
                                                     {AllowAlways, true},
                                                     {0, false},
                                                     {6, false},
                                                     {-1, false}};
    for (auto [decision, allow] : cases) {
        // A fresh queue for each case, so every reply meets a newly fetched question.
        Engine engine;
        engine.queue.hold(operation("cat", "/data/a"));
        Answer answer = engine.reply(engine.fetch(), decision);
        ASSERT_EQ(answer.outcomes.size(), 1u);
        EXPECT_EQ(answer.outcomes[0].allow, allow) << decision;
        EXPECT_EQ(answer.outcomes[0].reason.find("DENY") != std::string::npos, !allow);
    }
}

TEST(QuestionQueue, TimeoutWithdrawalAndDisconnectDeny) {
    Engine engine;
    engine.queue.hold(operation("cat", "/data/a", kStart));
    engine.queue.hold(operation("cat", "/data/b", kStart + 30s));
    // Earliest heldAt plus the 60s wait: 0s + 60s; /data/b would only be due at 90s.
    EXPECT_EQ(engine.queue.nextDeadline(), kStart + 60s);
    EXPECT_TRUE(engine.queue.expire(kStart + 59s).empty());
    // Clears the first question's signal, so the next drain sees only what expire caused.
    drain(engine.event);
    // The deadline counts as reached at exactly 60s; /data/b stays held and becomes the current
    // question.
    auto expired = engine.queue.expire(kStart + 60s);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].reason, "DENY TIMEOUT");
    EXPECT_EQ(drain(engine.event), 1u) << "the next question is announced";

    // Owner 8 is not the 7 that Engine registered, so nothing is settled and the event is kept.
    EXPECT_TRUE(engine.queue.ownerGone(8, "DENY ENGINE GONE").empty()) << "not the owner";
    auto gone = engine.queue.ownerGone(7, "DENY ENGINE GONE");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_FALSE(gone[0].allow);
    EXPECT_FALSE(engine.queue.hasQuestionEvent());
}

HeldOperation by(pid_t pid, uint32_t uid, const std::string& file = "/data/a") {
    HeldOperation op = operation("cat", file);
    // The user id fills both of the last two opener fields.
    op.opener = {pid, uid, uid};
    return op;
}

// One process, or one user's processes together, cannot fill the queue: their excess is refused
// at once, and everybody else is still asked. Opens that join a question count too (each holds
// a kernel event), and identical opens still share one answer.
// The engine learns who asks: the program's full path (its name where the path is unknown),
// and the opener's process and user at the start of Reserved2.
TEST(QuestionQueue, AQuestionTellsTheProgramPathProcessAndUser) {
    Engine engine;
    HeldOperation op = operation("less", "/data/a");
    op.opener = {4242, 1000, 1000};
    EXPECT_TRUE(engine.queue.hold(std::move(op)).empty());
    AccessQuestion q = engine.fetch();
    EXPECT_STREQ(q.Process, "/usr/bin/less");
    QuestionOpener opener;
    // The opener is read out of Reserved2 with memcpy rather than a pointer cast, so the byte
    // array's alignment does not matter.
    std::memcpy(&opener, q.Reserved2, sizeof(opener));
    EXPECT_EQ(opener.ProcessId, 4242u);
    EXPECT_EQ(opener.UserId, 1000u);
    // Settling the first question makes room for the next one to become current.
    engine.reply(q, DenyOnce);

    HeldOperation gone = operation("less", "/data/b");
    // With no program path, the question falls back to the program name.
    gone.programPath.clear();
    EXPECT_TRUE(engine.queue.hold(std::move(gone)).empty());
    EXPECT_STREQ(engine.fetch().Process, "less");
}

TEST(QuestionQueue, HoldsAreBoundedInTotalAndPerOpener) {
    EXPECT_EQ(HeldLimits::fromTotal(4096).perProcess, 64u);
    EXPECT_EQ(HeldLimits::fromTotal(4096).perUser, 256u);
    EXPECT_EQ(HeldLimits::fromTotal(10).perProcess, 1u);

    // Total 5, per process 2, per user 3. Step by step: process 100 reaches 2 (the joining open
    // counts), so its third is refused; user 1000 reaches 3 with process 101, so process 102 is
    // refused; users 2000 and 2001 bring the total to 5, so the eighth is refused.
    QuestionQueue queue(60s, HeldLimits{5, 2, 3});
    int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Handed over without a duplicate: the queue closes it, and this test never reads it.
    queue.setQuestionEvent(platform::UniqueFd(event), 1);
    struct Step {
        pid_t pid;
        uint32_t uid;
        const char* refusal;  // "" when held
    };
    const Step steps[] = {
        {100, 1000, ""},
        {100, 1000, ""},                  // the same open again: joins the question
        {100, 1000, "DENY OPENER BUSY"},  // a third for process 100
        {101, 1000, ""},
        {102, 1000, "DENY OPENER BUSY"},  // a fourth for user 1000
        {200, 2000, ""},
        {201, 2001, ""},
        {202, 2002, "DENY BUSY"},  // the sixth in all
    };
    for (const Step& step : steps) {
        auto outcomes = queue.hold(by(step.pid, step.uid));
        SCOPED_TRACE(std::to_string(step.pid));
        // An empty refusal means the open must be held.
        if (*step.refusal) {
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_FALSE(outcomes[0].allow);
            EXPECT_EQ(outcomes[0].reason, step.refusal);
        } else {
            EXPECT_TRUE(outcomes.empty());
        }
    }
    EXPECT_EQ(queue.heldCount(), 5u);
    // Answering frees the opener's share again.
    AccessQuestion q;
    queue.fetch(q);
    q.Decision = DenyOnce;
    // Opens by processes 100 and 101 of user 1000 on the same file, all three, share the first
    // question.
    EXPECT_EQ(queue.reply(q).outcomes.size(), 3u) << "one user's identical opens share one answer";
    EXPECT_TRUE(queue.hold(by(100, 1000)).empty());
}

struct Hold {
    pid_t pid;
    uint32_t uid;
    const char* file;
};

// Holds every open in order, then answers the questions one by one as the engine does: the
// files in the order they were asked about.
std::vector<std::string> askingOrder(const std::vector<Hold>& holds) {
    Engine engine;
    for (const Hold& hold : holds)
        EXPECT_TRUE(engine.queue.hold(by(hold.pid, hold.uid, hold.file)).empty()) << hold.file;
    std::vector<std::string> order;
    // Each DenyOnce removes the current question; the loop stops when fetch finds none left (Valid
    // not 1).
    for (AccessQuestion q = engine.fetch(); q.Valid == 1; q = engine.fetch()) {
        order.push_back(q.FilePath);
        EXPECT_TRUE(engine.reply(q, DenyOnce).known);
    }
    // All files differ, so nothing joins, and one reply per file leaves the queue empty.
    EXPECT_EQ(engine.queue.heldCount(), 0u);
    return order;
}

// Held questions are asked round-robin: by user first (a user not asked yet before everybody
// asked already), then by that user's process, then oldest first.
TEST(QuestionQueue, QuestionsAreAskedRoundRobinByUserThenProcess) {
    struct Case {
        const char* name;
        std::vector<Hold> holds;
        std::vector<std::string> asked;
    };
    // In "users before processes": a1 is first; b1 comes next because user 2000 has not been asked
    // yet; user 1000's turn then goes to process 101 (x1), which has not been asked yet; b2
    // follows, then a2 and x2.
    const Case cases[] = {
        {"one user's flood, then another user",
         {{100, 1000, "a1"},
          {100, 1000, "a2"},
          {100, 1000, "a3"},
          {100, 1000, "a4"},
          {200, 2000, "b1"}},
         {"a1", "b1", "a2", "a3", "a4"}},
        {"three users take turns",
         {{100, 1000, "a1"},
          {100, 1000, "a2"},
          {100, 1000, "a3"},
          {200, 2000, "b1"},
          {200, 2000, "b2"},
          {300, 3000, "c1"}},
         {"a1", "b1", "c1", "a2", "b2", "a3"}},
        {"one user's processes take turns",
         {{100, 1000, "p1"},
          {100, 1000, "p2"},
          {100, 1000, "p3"},
          {101, 1000, "q1"},
          {101, 1000, "q2"},
          {102, 1000, "r1"}},
         {"p1", "q1", "r1", "p2", "q2", "p3"}},
        {"users before processes",
         {{100, 1000, "a1"},
          {100, 1000, "a2"},
          {101, 1000, "x1"},
          {101, 1000, "x2"},
          {200, 2000, "b1"},
          {200, 2000, "b2"}},
         {"a1", "b1", "x1", "b2", "a2", "x2"}},
        {"one opener alone: oldest first",
         {{100, 1000, "1"}, {100, 1000, "2"}, {100, 1000, "3"}},
         {"1", "2", "3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(askingOrder(c.holds), c.asked) << c.name;
}

// Sixty questions of one user wait; another user's question, held while one of them is on
// screen, is asked right after it, however the one on screen ends (answer or time-out).
TEST(QuestionQueue, AnotherUsersQuestionIsAskedRightAfterTheOneOnScreen) {
    for (bool timeOut : {false, true}) {
        SCOPED_TRACE(timeOut ? "the question on screen times out" : "it is answered");
        Engine engine;
        for (int i = 0; i < 60; ++i) {
            // Six processes of one user with ten opens each, all due at kStart + 60s.
            HeldOperation op = by(100 + i % 6, 1000, "/data/flood" + std::to_string(i));
            op.heldAt = kStart;
            ASSERT_TRUE(engine.queue.hold(std::move(op)).empty());
        }
        // After three answers the question on screen is the fourth; 57 flood opens remain,
        // including that one.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(engine.reply(engine.fetch(), DenyOnce).known);
        AccessQuestion onScreen = engine.fetch();
        drain(engine.event);

        HeldOperation other = by(200, 2000, "/data/other");
        other.heldAt = kStart + 1s;
        ASSERT_TRUE(engine.queue.hold(std::move(other)).empty());
        // A hold while a question is current does not signal and does not replace it.
        EXPECT_EQ(drain(engine.event), 0u) << "the question on screen stays";
        EXPECT_STREQ(engine.fetch().FilePath, onScreen.FilePath);

        if (timeOut)
            ASSERT_EQ(engine.queue.expire(kStart + 60s).size(), 57u) << "the flood's wait ended";
        else
            ASSERT_TRUE(engine.reply(onScreen, DenyOnce).known);
        EXPECT_EQ(drain(engine.event), 1u) << "the next question is announced";
        EXPECT_STREQ(engine.fetch().FilePath, "/data/other");
    }
}

// Identical opens join a waiting question only within one user: another user's open of the same
// file by the same program is a question of its own, in that user's turn.
TEST(QuestionQueue, OnlyOneUsersIdenticalOpensShareAQuestion) {
    Engine engine;
    // User 1000's process 100 holds flood0 to flood4; process 101's flood4 then joins that
    // question, while user 2000's flood4 gets a question of its own.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(engine.queue.hold(by(100, 1000, "/data/flood" + std::to_string(i))).empty());
    ASSERT_TRUE(engine.queue.hold(by(101, 1000, "/data/flood4")).empty());
    ASSERT_TRUE(engine.queue.hold(by(200, 2000, "/data/flood4")).empty());
    AccessQuestion first = engine.fetch();
    EXPECT_STREQ(first.FilePath, "/data/flood0");
    EXPECT_EQ(engine.reply(first, DenyOnce).outcomes.size(), 1u);
    AccessQuestion other = engine.fetch();
    EXPECT_STREQ(other.FilePath, "/data/flood4") << "user 2000's own question, asked next";
    Answer answer = engine.reply(other, AllowOnce);
    ASSERT_EQ(answer.outcomes.size(), 1u);
    EXPECT_EQ(answer.outcomes[0].operation.opener.uid, 2000u);
    // flood1 to flood3, one outcome each.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(engine.reply(engine.fetch(), DenyOnce).outcomes.size(), 1u);
    EXPECT_EQ(engine.reply(engine.fetch(), DenyOnce).outcomes.size(), 2u)
        << "user 1000's two opens of flood4 share one answer";
}

}  // namespace
}  // namespace vestrald
