#include "question_queue.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

namespace vestrald {
namespace {

using namespace std::chrono_literals;

const SteadyClock::time_point kStart{};

HeldOperation operation(const std::string& program, const std::string& file,
                        SteadyClock::time_point at = kStart, const std::string& item = "/DATA") {
    HeldOperation op;
    op.programPath = "/usr/bin/" + program;
    op.programName = program;
    op.filePath = file;
    op.itemName = item;
    op.itemPrograms = item.empty() ? "" : "EDITOR:";
    op.heldAt = at;
    return op;
}

uint64_t drain(int eventFd) {
    uint64_t count = 0;
    return ::read(eventFd, &count, sizeof(count)) == sizeof(count) ? count : 0;
}

struct Engine {
    QuestionQueue queue{60s, HeldLimits{100, 100, 100}};
    int event = -1;
    Engine() {
        event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        queue.setQuestionEvent(platform::UniqueFd(::dup(event)), 7);
    }
    ~Engine() { ::close(event); }
    AccessQuestion fetch() {
        AccessQuestion q;
        queue.fetch(q);
        return q;
    }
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
    EXPECT_EQ(q.Valid, 0u) << "no question waits";
}

TEST(QuestionQueue, OneQuestionAtATimeAndIdenticalOpensShareTheAnswer) {
    Engine engine;
    EXPECT_TRUE(engine.queue.hold(operation("cat", "/data/a")).empty());
    EXPECT_TRUE(engine.queue.hold(operation("cat", "/data/a")).empty());  // joins the first
    EXPECT_TRUE(engine.queue.hold(operation("cat", "/data/b")).empty());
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
    ASSERT_EQ(answer.outcomes.size(), 2u);
    EXPECT_TRUE(answer.outcomes[0].allow && answer.outcomes[1].allow);
    EXPECT_EQ(drain(engine.event), 1u) << "signalled again for the next question";
    AccessQuestion second = engine.fetch();
    EXPECT_STREQ(second.FilePath, "/data/b");

    // A second reply to an answered question settles nothing.
    EXPECT_FALSE(engine.reply(first, DenyOnce).known);
    EXPECT_EQ(engine.queue.heldCount(), 1u);
}

TEST(QuestionQueue, DecisionCodesAllowOrDeny) {
    const std::pair<AccessDecision, bool> cases[] = {{AllowUntilRestart, true},
                                                     {DenyUntilRestart, false},
                                                     {AllowOnce, true},
                                                     {DenyOnce, false},
                                                     {AllowAlways, true},
                                                     {0, false},
                                                     {6, false},
                                                     {-1, false}};
    for (auto [decision, allow] : cases) {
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
    EXPECT_EQ(engine.queue.nextDeadline(), kStart + 60s);
    EXPECT_TRUE(engine.queue.expire(kStart + 59s).empty());
    drain(engine.event);
    auto expired = engine.queue.expire(kStart + 60s);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].reason, "DENY TIMEOUT");
    EXPECT_EQ(drain(engine.event), 1u) << "the next question is announced";

    EXPECT_TRUE(engine.queue.ownerGone(8, "DENY ENGINE GONE").empty()) << "not the owner";
    auto gone = engine.queue.ownerGone(7, "DENY ENGINE GONE");
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_FALSE(gone[0].allow);
    EXPECT_FALSE(engine.queue.hasQuestionEvent());
}

HeldOperation by(pid_t pid, uint32_t uid, const std::string& file = "/data/a") {
    HeldOperation op = operation("cat", file);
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
    std::memcpy(&opener, q.Reserved2, sizeof(opener));
    EXPECT_EQ(opener.ProcessId, 4242u);
    EXPECT_EQ(opener.UserId, 1000u);
    engine.reply(q, DenyOnce);

    HeldOperation gone = operation("less", "/data/b");
    gone.programPath.clear();
    EXPECT_TRUE(engine.queue.hold(std::move(gone)).empty());
    EXPECT_STREQ(engine.fetch().Process, "less");
}

TEST(QuestionQueue, HoldsAreBoundedInTotalAndPerOpener) {
    EXPECT_EQ(HeldLimits::fromTotal(4096).perProcess, 64u);
    EXPECT_EQ(HeldLimits::fromTotal(4096).perUser, 256u);
    EXPECT_EQ(HeldLimits::fromTotal(10).perProcess, 1u);

    QuestionQueue queue(60s, HeldLimits{5, 2, 3});
    int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
    EXPECT_EQ(queue.reply(q).outcomes.size(), 5u) << "identical opens share one answer";
    EXPECT_TRUE(queue.hold(by(100, 1000)).empty());
}

}  // namespace
}  // namespace vestrald
