// FM_RTBeginControl, FM_RTEndControl and FM_RTSetCBControlProc on an engine of the test's own,
// against the fake driver: the requests each sends, one thread however often the channel is
// opened, a channel opened again while the old thread winds down, the follow-up and the table
// write-back arriving at their times through the engine's own scheduler, and the pop-ups-hidden
// flag that FM_HidePopup sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "config/profile_file.h"
#include "engine_api.h"
#include "fake_driver.h"
#include "platform/shared_memory.h"
#include "temp_dir.h"

namespace {

using namespace accesstest;
using namespace std::chrono_literals;
using engine::PromptOutcome;

class RealtimeTest : public ::testing::Test {
  protected:
    engine::Environment environment() {
        engine::Environment env;
        env.deviceDir = driver.deviceDir();
        env.programDir = programDir.path().string();
        env.makePrompt = [this](const std::string&) -> std::shared_ptr<engine::AccessPrompt> {
            ++promptsMade;
            return prompt;
        };
        env.popupsHidden = [this] { return hidden.load(); };
        env.debugOutput = [](std::string_view) {};
        // Only the stop event ends a wait: a thread that misses its stop shows as a hang.
        env.accessRequestTimes.questionWait = std::chrono::hours(1);
        return env;
    }

    size_t withdrawals() const {
        size_t n = 0;
        for (const fake::LoggedRequest& r : driver.log()) {
            if (r.code == IOCTL_CONTROL_SET_QUESTION_EVENT && !r.passedFd &&
                r.input == std::vector<uint8_t>(4, 0))
                ++n;
        }
        return n;
    }

    // Runs `call` and gives its result, or -1 when it has not returned within a long while.
    static int bounded(std::function<int()> call) {
        auto result = std::async(std::launch::async, std::move(call));
        if (result.wait_for(kLong) != std::future_status::ready) {
            ADD_FAILURE() << "the call did not return";
            result.wait();
            return -1;
        }
        return result.get();
    }

    // Posts a question once the driver holds an event and returns the reply to it.
    std::optional<AccessQuestion> ask(const AccessQuestion& question) {
        size_t before = driver.count(IOCTL_CONTROL_REPLY);
        if (!driver.postQuestion(question) ||
            !driver.waitForCount(IOCTL_CONTROL_REPLY, before + 1, kLong))
            return std::nullopt;
        return driver.replies().back();
    }

    bool waitListening(size_t handOvers) {
        // Hand-overs carry the event; withdrawals do not.
        for (;;) {
            // Counted before the log is read, so a hand-over arriving in between ends the wait.
            size_t total = driver.count(IOCTL_CONTROL_SET_QUESTION_EVENT);
            size_t n = 0;
            for (const fake::LoggedRequest& r : driver.log())
                n += r.code == IOCTL_CONTROL_SET_QUESTION_EVENT && r.passedFd;
            if (n >= handOvers)
                return driver.holdsQuestionEvent();
            if (!driver.waitForCount(IOCTL_CONTROL_SET_QUESTION_EVENT, total + 1, kLong))
                return false;
        }
    }

    fake::FakeDriver driver;
    TempDir programDir;
    std::shared_ptr<ScriptedPrompt> prompt = std::make_shared<ScriptedPrompt>();
    std::atomic<int> promptsMade{0};
    std::atomic<bool> hidden{true};
    engine::Engine engine{environment()};
};

const AccessQuestion kQuestion = makeQuestion("/srv/secret.txt", "EDIT", "/SRV/*", "VI:");

TEST_F(RealtimeTest, BeginTwiceKeepsOneThreadThatStillGetsQuestions) {
    EXPECT_EQ(engine::rtBeginControl(engine), 1);
    ASSERT_TRUE(waitListening(1));
    EXPECT_EQ(engine::rtBeginControl(engine), 1);
    EXPECT_EQ(withdrawals(), 2u);
    EXPECT_EQ(promptsMade, 1) << "one access-request thread";
    // The second withdrawal made the driver forget the event; it was handed over again.
    ASSERT_TRUE(waitListening(2));
    auto reply = ask(kQuestion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Decision, DenyOnce);
}

TEST_F(RealtimeTest, EndWithdrawsTheEventWithOrWithoutAThread) {
    EXPECT_EQ(engine::rtEndControl(engine), 1);
    EXPECT_EQ(withdrawals(), 1u);
    ASSERT_EQ(engine::rtBeginControl(engine), 1);
    ASSERT_TRUE(waitListening(1));
    EXPECT_EQ(engine::rtEndControl(engine), 1);
    EXPECT_FALSE(driver.holdsQuestionEvent());
    // A refusal on the thread's handle is reported.
    ASSERT_EQ(engine::rtBeginControl(engine), 1);
    ASSERT_TRUE(waitListening(2));
    driver.injectFault(IOCTL_CONTROL_SET_QUESTION_EVENT, fake::Fault::Fail);
    EXPECT_EQ(engine::rtEndControl(engine), 0) << "the driver refused the withdrawal";
}

// End races the thread it stops: the thread closes its request handle as it ends. However the
// race goes, the withdrawal never opens a connection that nobody closes: once the threads have
// ended, no control connection is left open.
TEST_F(RealtimeTest, EndLeavesNoConnectionOpenWhicheverSideWins) {
    constexpr int kRuns = 60;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(engine::rtBeginControl(engine), 1);
        ASSERT_TRUE(waitListening(static_cast<size_t>(run) + 1));
        EXPECT_EQ(engine::rtEndControl(engine), 1);
        engine.realtime().shutdown();
        EXPECT_FALSE(driver.holdsQuestionEvent());
        ASSERT_EQ(driver.connectionsOpen(VESTRAL_CONTROL_DEVICE, 0, kLong), 0)
            << "of " << driver.connectionsAccepted(VESTRAL_CONTROL_DEVICE) << " accepted";
    }
}

TEST_F(RealtimeTest, NoControlDeviceMeansFailureAndNoThread) {
    driver.stop();
    EXPECT_EQ(engine::rtBeginControl(engine), 0);
    EXPECT_FALSE(engine.realtime().threadRunning());
    EXPECT_EQ(promptsMade, 0);
    EXPECT_EQ(engine::rtEndControl(engine), 0);
}

TEST_F(RealtimeTest, SetControlProcOnlyStoresThePointer) {
    int procedure = 0;
    EXPECT_EQ(engine::rtSetCBControlProc(engine, &procedure), &procedure);
    EXPECT_EQ(engine.realtime().controlProc(), &procedure);
    EXPECT_TRUE(driver.log().empty());
}

TEST_F(RealtimeTest, EndRightAfterBeginIsNotLost) {
    ASSERT_EQ(engine::rtBeginControl(engine), 1);
    EXPECT_EQ(engine::rtEndControl(engine), 1);
    // A stop that the thread missed would keep it in its hour-long wait and this Begin with it.
    EXPECT_EQ(bounded([this] { return engine::rtBeginControl(engine); }), 1);
    EXPECT_TRUE(engine.realtime().threadRunning());
    EXPECT_EQ(promptsMade, 2);
}

TEST_F(RealtimeTest, BeginWhileTheOldThreadWindsDownLeavesNoQuestionUnanswered) {
    hidden = false;
    prompt->answer(PromptOutcome{true, true, false});
    prompt->hold();
    ASSERT_EQ(engine::rtBeginControl(engine), 1);
    ASSERT_TRUE(waitListening(1));
    ASSERT_TRUE(driver.postQuestion(kQuestion));
    ASSERT_TRUE(prompt->waitAsked(1));
    // The old thread is inside its dialog when the channel is closed and opened again.
    EXPECT_EQ(engine::rtEndControl(engine), 1);
    auto begun = std::async(std::launch::async, [this] { return engine::rtBeginControl(engine); });
    EXPECT_EQ(begun.wait_for(50ms), std::future_status::timeout)
        << "Begin waits for the old thread";
    prompt->release();
    ASSERT_EQ(begun.wait_for(kLong), std::future_status::ready);
    EXPECT_EQ(begun.get(), 1);
    ASSERT_EQ(driver.replies().size(), 1u) << "the old thread answered its question";
    EXPECT_EQ(promptsMade, 2) << "a new thread";
    ASSERT_TRUE(waitListening(2));
    auto reply = ask(kQuestion);
    ASSERT_TRUE(reply) << "the new thread answers";
    EXPECT_EQ(reply->Decision, AllowUntilRestart);
}

TEST_F(RealtimeTest, FollowUpAndWriteBackArriveAtTheirTimes) {
    std::string ini = programDir.file("Corvantis.ini");
    writeWholeFile(ini, "[protection]\n/OLD/*=A:\n/SRV/*=VI:\n[Advanced]\nDataAlert=YES\n");
    driver.setItems({{"/SRV/*", "VI:"}});
    ASSERT_EQ(engine::rtBeginControl(engine), 1);
    ASSERT_TRUE(waitListening(1));

    ASSERT_TRUE(ask(kQuestion));
    ASSERT_TRUE(driver.waitForCount(IOCTL_CONTROL_FOLLOW_UP, 1, kLong));
    hidden = false;
    prompt->answer(PromptOutcome{true, false, true});
    auto reply = ask(kQuestion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Decision, AllowAlways);
    engine.realtime().shutdown();  // lets the write-back run, then ends the thread

    std::vector<fake::LoggedRequest> replies, followUps, tableReads;
    for (const fake::LoggedRequest& r : driver.log()) {
        if (r.code == IOCTL_CONTROL_REPLY)
            replies.push_back(r);
        if (r.code == IOCTL_CONTROL_FOLLOW_UP)
            followUps.push_back(r);
        if (r.code == IOCTL_CONTROL_GET_ITEMS)
            tableReads.push_back(r);
    }
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_EQ(followUps.size(), 1u);
    ASSERT_EQ(tableReads.size(), 1u);
    EXPECT_EQ(followUps[0].input, replies[0].input) << "the same buffer";
    EXPECT_GE(followUps[0].at - replies[0].at, 200ms);
    EXPECT_GE(tableReads[0].at - replies[1].at, 300ms);
    EXPECT_EQ(config::readProfileString(ini, "protection", "/SRV/*", "", 1000), "VI:EDIT:");
    EXPECT_EQ(config::readProfileString(ini, "protection", "/OLD/*", "", 1000), "A:");
    EXPECT_EQ(config::readProfileString(ini, "Advanced", "DataAlert", "", 10), "YES");
}

TEST_F(RealtimeTest, AWriteBackWithoutTheDriversTableLeavesTheFileAlone) {
    std::string ini = programDir.file("Corvantis.ini");
    const std::string before = "[protection]\n/SRV/*=VI:\n";
    writeWholeFile(ini, before);
    driver.setItems({{"/SRV/*", "VI:"}});
    driver.injectFault(IOCTL_CONTROL_GET_ITEMS, fake::Fault::Fail);
    hidden = false;
    prompt->answer(PromptOutcome{true, true, true});
    ASSERT_EQ(engine::rtBeginControl(engine), 1);
    ASSERT_TRUE(waitListening(1));
    ASSERT_TRUE(ask(kQuestion));
    engine.realtime().shutdown();
    EXPECT_EQ(driver.count(IOCTL_CONTROL_GET_ITEMS), 1u);
    EXPECT_EQ(readWholeFile(ini), before);
}

// Without a source of its own the engine reads the pop-ups-hidden flag of the shared section,
// the one FM_HidePopup sets in whichever process calls it.
TEST_F(RealtimeTest, FmHidePopupDecidesWhetherTheNextQuestionIsAsked) {
    // The process maps its section at first use, which is here: under a name of this run's own,
    // removed at the end, so that no run touches the machine's object or another run's.
    const std::string name = "/corvantis-test-hidepopup-" + std::to_string(::getpid());
    ::setenv("CORVANTIS_SHARED_NAME", name.c_str(), 1);
    struct Removal {
        std::string name;
        ~Removal() { platform::SharedMemory::remove(name); }
    } removal{name};
    engine::Environment env = environment();
    env.popupsHidden = nullptr;
    engine::Engine own(env);
    prompt->answer(PromptOutcome{true, true, false});
    ASSERT_EQ(engine::hidePopup(1), 1);
    ASSERT_EQ(engine::rtBeginControl(own), 1);
    ASSERT_TRUE(waitListening(1));
    auto reply = ask(kQuestion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Decision, DenyOnce);
    EXPECT_TRUE(prompt->asked().empty());
    ASSERT_EQ(engine::hidePopup(0), 0);
    reply = ask(kQuestion);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Decision, AllowUntilRestart);
    EXPECT_EQ(prompt->asked().size(), 1u);
}

}  // namespace
