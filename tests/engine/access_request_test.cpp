// The access-request thread against the fake driver, through the real request handle: what it
// replies for each way the dialog closes, what it has done after the reply, the questions it must
// not answer, the failures that end it and how promptly it stops. An in-process prompt answers;
// the scheduler only records, so the delays are read rather than waited for.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "access_request_thread.h"
#include "access_test_support.h"
#include "device_slot.h"
#include "fake_driver.h"
#include "fetched_question.h"
#include "question_channel.h"

namespace {

using namespace accesstest;
using engine::PromptOutcome;
using namespace std::chrono_literals;

// The debug text the thread writes each time it goes back to waiting. Tests count it to learn that
// the thread reached its wait. After one question it appears twice: once before the question and
// once after the reply.
const char* const kWait = "Gui thread to wait\r\n";

// Each test gets one fake driver, the real request handle on its control device, a scripted
// prompt, a recording scheduler and a debug log, and start() wires them into the thread. TearDown
// stops any thread a test left running, so a test that fails part way still joins its thread.
class AccessRequestTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (thread)
            stop();
    }

    // The thread counts as started only when the driver has seen exactly one hand-over of the
    // question event and holds that event. Every test therefore posts its first question to a
    // thread that is already listening.
    void start(engine::AccessRequestTimes times = {}) {
        engine::AccessRequestParts parts;
        parts.channel = std::make_shared<engine::DeviceQuestionChannel>(requests);
        parts.prompt = prompt;
        parts.scheduler = &scheduler;
        // Both callbacks go through the fixture's atomics. A test can flip `hidden` between two
        // questions, and the thread sees the new value at the next question, as
        // HiddenPopupsDenyOnceWithoutAsking shows.
        parts.popupsHidden = [this] { return hidden.load(); };
        parts.writeBack = [this] { ++writeBacks; };
        parts.debug = debug.sink();
        parts.times = times;
        thread = engine::AccessRequestThread::create(std::move(parts));
        ASSERT_TRUE(thread);
        ASSERT_TRUE(thread->start());
        ASSERT_TRUE(driver.waitForCount(IOCTL_CONTROL_SET_QUESTION_EVENT, 1, kLong));
        ASSERT_TRUE(driver.holdsQuestionEvent());
    }

    // Stops the thread and waits for its end; false when it did not end within a long while.
    bool stop() {
        // The stop is requested before the join. The join runs on another thread so that a thread
        // that never ends shows up as false after kLong instead of hanging the test. ended.wait()
        // still blocks until join returns, so the thread has ended before anything is checked.
        thread->requestStop();
        auto ended = std::async(std::launch::async, [this] { thread->join(); });
        bool inTime = ended.wait_for(kLong) == std::future_status::ready;
        ended.wait();
        return inTime;
    }

    // Puts `question` and returns the reply the driver got for it.
    std::optional<AccessQuestion> ask(const AccessQuestion& question) {
        // The reply count taken before posting is the target, so the helper waits for this
        // question's own reply and replies().back() is that reply. If posting fails or no reply
        // comes within kLong, it returns nullopt, which each caller's ASSERT_TRUE turns into a
        // failure.
        size_t before = driver.count(IOCTL_CONTROL_REPLY);
        if (!driver.postQuestion(question) ||
            !driver.waitForCount(IOCTL_CONTROL_REPLY, before + 1, kLong))
            return std::nullopt;
        return driver.replies().back();
    }

    // Members are built in this order and destroyed in reverse. The request slot is made from a
    // driver that already exists, and the thread, declared last, is destroyed before everything it
    // uses.
    fake::FakeDriver driver;
    engine::DeviceSlot requests{driver.deviceDir(), VESTRAL_CONTROL_DEVICE};
    std::shared_ptr<ScriptedPrompt> prompt = std::make_shared<ScriptedPrompt>();
    RecordingScheduler scheduler;
    std::atomic<bool> hidden{false};
    std::atomic<int> writeBacks{0};
    DebugLog debug;
    std::unique_ptr<engine::AccessRequestThread> thread;
};

// The file question names an item and its permitted programs; the exe question leaves both empty.
// In the decision cases, the exe question with remember set still gets AllowOnce and a follow-up
// rather than a write-back.
const AccessQuestion kFileQuestion = makeQuestion("/srv/secret.txt", "EDIT", "/SRV/*", "VI:");
const AccessQuestion kExeQuestion = makeQuestion("/opt/tool.exe", "CC", "", "");

// The fields of each outcome read, in order, as allowed, untilRestart, remember. With remember set
// on the file question, {true, true, true} gives AllowAlways and one task at 300ms that calls
// writeBack once. {true, false, false} gives AllowOnce and a task at 200ms that sends the same
// buffer as a follow-up. Until-restart without remember schedules nothing, and no answer at all
// (nullopt) gives DenyUntilRestart.
TEST_F(AccessRequestTest, EveryDecisionAndWhatFollowsIt) {
    enum class Then { Nothing, FollowUp, WriteBack };
    struct Case {
        std::optional<PromptOutcome> outcome;
        const AccessQuestion* question;
        AccessDecision decision;
        Then then;
    };
    const std::vector<Case> cases = {
        {PromptOutcome{true, true, false}, &kFileQuestion, AllowUntilRestart, Then::Nothing},
        {PromptOutcome{false, true, false}, &kFileQuestion, DenyUntilRestart, Then::Nothing},
        {PromptOutcome{true, false, false}, &kFileQuestion, AllowOnce, Then::FollowUp},
        {PromptOutcome{false, false, true}, &kFileQuestion, DenyOnce, Then::FollowUp},
        {PromptOutcome{true, true, true}, &kFileQuestion, AllowAlways, Then::WriteBack},
        {PromptOutcome{true, false, true}, &kExeQuestion, AllowOnce, Then::FollowUp},
        {std::nullopt, &kFileQuestion, DenyUntilRestart, Then::Nothing},
    };
    start();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        prompt->answer(c.outcome);
        auto reply = ask(*c.question);
        ASSERT_TRUE(reply);
        // Everything but the decision travels back as the driver sent it.
        AccessQuestion expected = *c.question;
        expected.Decision = c.decision;
        EXPECT_TRUE(sameBytes(*reply, expected));

        if (c.then == Then::Nothing) {
            // The next question's reply comes after anything this one scheduled.
            continue;
        }
        // take() empties the recorder, so each case sees only its own task. Running that task here
        // on the test thread takes the place of its delay.
        ASSERT_TRUE(scheduler.waitFor(1));
        auto entries = scheduler.take();
        ASSERT_EQ(entries.size(), 1u);
        // The counts are read before the task runs, so any change afterwards is the task's alone.
        size_t followUps = driver.count(IOCTL_CONTROL_FOLLOW_UP);
        int backs = writeBacks;
        entries[0].task();
        if (c.then == Then::FollowUp) {
            EXPECT_EQ(entries[0].delay, 200ms);
            ASSERT_EQ(driver.count(IOCTL_CONTROL_FOLLOW_UP), followUps + 1);
            EXPECT_TRUE(sameBytes(driver.followUps().back(), expected)) << "the same buffer";
            EXPECT_EQ(writeBacks, backs);
        } else {
            EXPECT_EQ(entries[0].delay, 300ms);
            EXPECT_EQ(writeBacks, backs + 1);
            EXPECT_EQ(driver.count(IOCTL_CONTROL_FOLLOW_UP), followUps);
        }
    }
    // The prompt is asked once per case, including the case it answers with nothing.
    ASSERT_TRUE(stop());
    EXPECT_EQ(scheduler.pending(), 0u) << "nothing followed the until-restart decisions";
    EXPECT_EQ(prompt->asked().size(), cases.size());
}

// The dialog is told who asks: the program as the driver names it (its full path), and the
// process and user from the driver's QuestionOpener, the user also by name.
TEST_F(AccessRequestTest, TheDialogIsToldTheProgramItsProcessAndItsUser) {
    start();
    prompt->answer(PromptOutcome{false, false, false});
    struct Case {
        QuestionOpener told;
        uint32_t processId, userId;
        const char* userName;
    };
    const Case cases[] = {
        {{4321, 0}, 4321, 0, "root"},
        {{77, 4000000000u}, 77, 4000000000u, ""},  // a user the system does not know
        {{0, 1000}, 0, 0, ""},                     // opener not known: no user either
    };
    for (const Case& c : cases) {
        AccessQuestion question = makeQuestion("/srv/a.txt", "/usr/bin/less", "/srv/*", "vi:");
        // The opener is copied over the start of Reserved2, which makeQuestion had filled with a
        // pattern. A process id of 0 yields user 0 with no name even when the opener gives 1000,
        // and a user the system does not know keeps its number but gets an empty name.
        std::memcpy(question.Reserved2, &c.told, sizeof(c.told));
        ASSERT_TRUE(ask(question));
        const engine::PromptQuestion asked = prompt->asked().back();
        // The program is the question's Process field, shown on its own indented line.
        EXPECT_NE(asked.message.find("\r\n    /usr/bin/less\r\n"), std::string::npos)
            << asked.message;
        EXPECT_EQ(asked.processId, c.processId);
        EXPECT_EQ(asked.userId, c.userId);
        EXPECT_EQ(asked.userName, c.userName);
    }
    ASSERT_TRUE(stop());
}

TEST_F(AccessRequestTest, HiddenPopupsDenyOnceWithoutAsking) {
    // The flag is set before start, so even the first question is denied once, with a 200ms
    // follow-up and no dialog. The single question the prompt saw is therefore the second one.
    hidden = true;
    start();
    auto reply = ask(kFileQuestion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Decision, DenyOnce);
    ASSERT_TRUE(scheduler.waitFor(1));
    EXPECT_EQ(scheduler.take().front().delay, 200ms);
    // Shown again as soon as the flag is cleared, at the next question.
    hidden = false;
    prompt->answer(PromptOutcome{true, true, false});
    reply = ask(kFileQuestion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Decision, AllowUntilRestart);
    EXPECT_EQ(prompt->asked().size(), 1u);
}

TEST_F(AccessRequestTest, NothingIsAnsweredForAFetchWithoutAWholeValidQuestion) {
    prompt->answer(PromptOutcome{true, true, false});
    start();
    // Marker 0, a failed fetch, a fetch cut short: no reply, no dialog, and the loop goes on.
    driver.setHandler(IOCTL_CONTROL_FETCH_QUESTION, [](const fake::LoggedRequest&,
                                                       std::vector<uint8_t>& out, int&) {
        // The handler returns a whole question whose Valid field is overwritten with 0. The fetch
        // itself succeeds, but the question is marked not valid.
        out.resize(sizeof(AccessQuestion));
        std::memcpy(out.data(), &kFileQuestion, sizeof(AccessQuestion));
        uint32_t invalid = 0;
        std::memcpy(out.data() + offsetof(AccessQuestion, Valid), &invalid, sizeof(invalid));
        return true;
    });
    ASSERT_TRUE(driver.postQuestion(kFileQuestion));
    ASSERT_TRUE(driver.waitForCount(IOCTL_CONTROL_FETCH_QUESTION, 1, kLong));
    // Clearing the handler brings back the driver's normal fetch. Each injected fault covers one
    // fetch, which is why the fetch after it works.
    driver.setHandler(IOCTL_CONTROL_FETCH_QUESTION, nullptr);
    driver.injectFault(IOCTL_CONTROL_FETCH_QUESTION, fake::Fault::Fail, EIO, 1);
    ASSERT_TRUE(driver.postQuestion(kFileQuestion));
    ASSERT_TRUE(driver.waitForCount(IOCTL_CONTROL_FETCH_QUESTION, 2, kLong));
    driver.injectFault(IOCTL_CONTROL_FETCH_QUESTION, fake::Fault::ShortReply, 0, 1);
    ASSERT_TRUE(driver.postQuestion(kFileQuestion));
    ASSERT_TRUE(driver.waitForCount(IOCTL_CONTROL_FETCH_QUESTION, 3, kLong));
    // The first whole, valid question is the first one answered.
    auto reply = ask(kFileQuestion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(driver.count(IOCTL_CONTROL_REPLY), 1u);
    EXPECT_EQ(prompt->asked().size(), 1u);
    // The text is written twice: once for the question marked 0 and once for the question that was
    // answered.
    EXPECT_EQ(debug.count("pFunc(pInfoBlock); \r\n"), 2u) << "not for the failed or short fetch";
}

TEST_F(AccessRequestTest, AFailedReplyEndsTheThreadAndClosesTheRequestHandle) {
    // With pop-ups hidden, no prompt is involved. The thread denies at once, the reply fails, and
    // the thread ends on its own without requestStop. The join runs asynchronously so that a
    // thread that kept running fails the test instead of hanging it.
    hidden = true;
    start();
    driver.injectFault(IOCTL_CONTROL_REPLY, fake::Fault::Fail);
    ASSERT_TRUE(driver.postQuestion(kFileQuestion));
    ASSERT_TRUE(driver.waitForCount(IOCTL_CONTROL_REPLY, 1, kLong));
    auto ended = std::async(std::launch::async, [this] { thread->join(); });
    ASSERT_EQ(ended.wait_for(kLong), std::future_status::ready);
    EXPECT_TRUE(thread->finished());
    EXPECT_FALSE(requests.isOpen());
    EXPECT_EQ(scheduler.pending(), 0u) << "no follow-up after a failed reply";
    EXPECT_EQ(debug.count("LINTREL_replayinfo been sent \r\n"), 0u);
}

TEST_F(AccessRequestTest, AFailedHandOverEndsTheThread) {
    // The fault comes before any thread exists, and start() is not used because it waits for the
    // hand-over. The parts carry no prompt, hidden flag or write-back, and the failed hand-over
    // ends the thread before any of them is asked for. Only the first text of the usual sequence
    // is written.
    driver.injectFault(IOCTL_CONTROL_SET_QUESTION_EVENT, fake::Fault::Fail);
    engine::AccessRequestParts parts;
    parts.channel = std::make_shared<engine::DeviceQuestionChannel>(requests);
    parts.scheduler = &scheduler;
    parts.debug = debug.sink();
    thread = engine::AccessRequestThread::create(std::move(parts));
    ASSERT_TRUE(thread && thread->start());
    thread->join();
    EXPECT_TRUE(thread->finished());
    EXPECT_FALSE(requests.isOpen());
    EXPECT_EQ(debug.texts(), std::vector<std::string>{"t will be sent to driver!!!\r\n"});
}

TEST_F(AccessRequestTest, TheDebugTextsOfOneQuestion) {
    hidden = true;
    start();
    ASSERT_TRUE(ask(kFileQuestion));
    // Waiting for the second wait text means the thread is back waiting after the reply, so the
    // list is complete before the stop, and the stop adds no text.
    ASSERT_TRUE(debug.waitCount(kWait, 2));
    ASSERT_TRUE(stop());
    EXPECT_EQ(debug.texts(),
              (std::vector<std::string>{"t will be sent to driver!!!\r\n", kWait,
                                        "Gui thread be signaled \r\n", "pFunc(pInfoBlock); \r\n",
                                        "LINTREL_replayinfo been sent \r\n", kWait}));
}

TEST_F(AccessRequestTest, AStopWakesTheWaitAtOnce) {
    // A wait far longer than any test may take: only the stop event can end it.
    start({std::chrono::hours(1), 200ms, 300ms});
    // Waiting for the first wait text makes the stop arrive while the thread is inside its wait
    // rather than before it began.
    ASSERT_TRUE(debug.waitCount(kWait, 1));
    ASSERT_TRUE(stop());
    EXPECT_TRUE(thread->finished());
    EXPECT_FALSE(requests.isOpen()) << "the request handle closes with the thread";
}

TEST_F(AccessRequestTest, AWaitThatTimesOutIsFollowedByTheNext) {
    // With a 1ms wait and no question posted, three wait texts show that the thread goes back to
    // waiting after each timeout.
    start({1ms, 200ms, 300ms});
    ASSERT_TRUE(debug.waitCount(kWait, 3));
    ASSERT_TRUE(stop());
}

TEST_F(AccessRequestTest, AStopDuringADialogEndsAfterThatQuestionIsAnswered) {
    // Holding makes ask block until release(), so the stop is requested while the dialog is still
    // open. The follow-up counted afterwards can only have come from drain(), since take() is
    // never called here. The thread therefore drains its scheduler at its end, before the handle
    // closes.
    prompt->hold();
    prompt->answer(PromptOutcome{true, false, false});
    start();
    ASSERT_TRUE(driver.postQuestion(kFileQuestion));
    ASSERT_TRUE(prompt->waitAsked(1));
    thread->requestStop();
    prompt->release();
    ASSERT_TRUE(stop());
    ASSERT_EQ(driver.replies().size(), 1u);
    EXPECT_EQ(driver.replies()[0].Decision, AllowOnce);
    // Its follow-up was let out before the handle closed.
    EXPECT_EQ(driver.count(IOCTL_CONTROL_FOLLOW_UP), 1u);
    auto log = driver.log();
    // Nothing reached the driver after the follow-up.
    EXPECT_EQ(log.back().code, IOCTL_CONTROL_FOLLOW_UP);
}

TEST_F(AccessRequestTest, APromptThatFailsStillGetsTheQuestionAnswered) {
    // Every ask throws. The question is still denied once, and the thread stays alive for the next
    // question.
    prompt->throwOnAsk();
    start();
    auto reply = ask(kFileQuestion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Decision, DenyOnce);
    EXPECT_FALSE(thread->finished());
    ASSERT_TRUE(ask(kFileQuestion)) << "the thread goes on with the next question";
}

// A question channel that only counts replies, for the answered-once type on its own.
class CountingChannel : public engine::QuestionChannel {
  public:
    bool listen(const platform::ShareableEvent&) override { return true; }
    bool fetch(AccessQuestion&) override { return true; }
    // Only the decision is recorded, so the test can see how many replies were sent and in what
    // order.
    bool reply(const AccessQuestion& question) override {
        replies.push_back(question.Decision);
        return true;
    }
    bool followUp(const AccessQuestion&) override { return true; }
    void close() override {}
    std::vector<AccessDecision> replies;
};

TEST(FetchedQuestion, AnsweredExactlyOnceAndDeniedWhenDropped) {
    CountingChannel channel;
    AccessQuestion question = kFileQuestion;
    { engine::FetchedQuestion dropped(channel, question); }
    EXPECT_EQ(channel.replies, std::vector<AccessDecision>{DenyOnce});
    {
        engine::FetchedQuestion fetched(channel, question);
        // The first answer is sent and returns true. The second returns false and sends nothing,
        // and destruction after an answer adds no further reply.
        EXPECT_TRUE(fetched.answer(AllowAlways));
        EXPECT_FALSE(fetched.answer(DenyOnce));
    }
    EXPECT_EQ(channel.replies, (std::vector<AccessDecision>{DenyOnce, AllowAlways}));
    // An exception leaving the scope denies the question once, just as a plain drop does.
    try {
        engine::FetchedQuestion fetched(channel, question);
        throw std::runtime_error("on the way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(channel.replies, (std::vector<AccessDecision>{DenyOnce, AllowAlways, DenyOnce}));
}

}  // namespace
