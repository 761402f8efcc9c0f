// FM_StartMonitor, FM_StopMonitor and the event capture thread against the fake driver. The
// thread's 40 ms wait is a gate that the test opens for one poll at a time, so no test waits for
// the clock.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine_fixture.h"
#include "platform/window_messages.h"
#include "temp_dir.h"

namespace enginetest {
namespace {

using namespace std::chrono_literals;

// The callbacks' record of what they saw, in order (plain functions: no context in the C API).
std::mutex gSeenMutex;
std::vector<std::string> gSeen;

void onWarning(const EventRecord* record) {
    std::lock_guard lock(gSeenMutex);
    gSeen.push_back("warning " + std::to_string(record->Tag) + " " + record->Path);
}

void onObject(const EventRecord* record) {
    std::lock_guard lock(gSeenMutex);
    gSeen.push_back("object " + std::to_string(record->Tag));
}

std::vector<std::string> seen() {
    std::lock_guard lock(gSeenMutex);
    return gSeen;
}

// Stands for the 40 ms wait: the thread waits here until the test lets one poll through.
class PollGate {
  public:
    void wait(std::chrono::milliseconds period) {
        std::unique_lock lock(mutex_);
        periods_.push_back(period);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return permits_ > 0 || open_; });
        if (permits_ > 0)
            --permits_;
    }
    // Lets one poll through and waits until the thread is back at the gate. False when it did
    // not come back (it ended).
    bool step() {
        std::unique_lock lock(mutex_);
        const int arrived = arrivals_;
        ++permits_;
        changed_.notify_all();
        return changed_.wait_for(lock, 10s, [&] { return arrivals_ > arrived; });
    }
    // Lets one poll through without waiting for the thread to come back.
    void release() {
        std::lock_guard lock(mutex_);
        ++permits_;
        changed_.notify_all();
    }
    // Waits until threads have come to the gate `arrivals` times in all.
    bool waitForArrival(int arrivals) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return arrivals_ >= arrivals; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::chrono::milliseconds> periods() {
        std::lock_guard lock(mutex_);
        return periods_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int permits_ = 0, arrivals_ = 0;
    bool open_ = false;
    std::vector<std::chrono::milliseconds> periods_;
};

// Waits until `done` holds, for at most 10 s.
template <typename Condition>
bool eventually(Condition done) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
        if (done())
            return true;
    }
    return done();
}

constexpr uint64_t kFileTime2026 = (1'773'000'000ull + 11'644'473'600ull) * 10'000'000;

class EventCaptureTest : public EngineTest {
  protected:
    void SetUp() override {
        std::lock_guard lock(gSeenMutex);
        gSeen.clear();
    }
    void TearDown() override { gate.open(); }

    engine::Environment captureWorld() {
        engine::Environment env = environment();
        env.programDir = program.path().string();
        env.pollWait = [this](std::chrono::milliseconds period) { gate.wait(period); };
        env.timeOfDay = [](int64_t) { return platform::TimeOfDay{2026, "10:15:02"}; };
        env.warningLog.localNow = [] { return platform::SystemTime{2026, 3, 1, 9, 12, 0, 0, 0}; };
        env.warningLog.loadMailSettings = [] { return true; };
        env.warningLog.queueWarningMail = [this](const char* line) { mailed.emplace_back(line); };
        env.warningLog.useSystemJournal = false;
        env.sharedSection = &shared;
        return env;
    }

    void queue(uint32_t tag, const std::string& text) {
        driver.queueEvents(fake::FakeDriver::eventEntry(tag, kFileTime2026, text));
    }

    std::string logText() { return readWholeFile(program.file("WarnLog/CVLOG-2026-03-09.txt")); }

    // Protection on, both callbacks set, monitoring started with the gate closed.
    void startProtected() {
        ASSERT_EQ(engine::setControl(capturing, 1), 1);
        engine::setWarningEventFunc(capturing, onWarning);
        engine::setObjectEventFunc(capturing, onObject);
        ASSERT_EQ(engine::startMonitor(capturing, 1), 1);
        ASSERT_TRUE(gate.waitForArrival(1));
    }

    PollGate gate;
    TempDir program;
    std::vector<std::string> mailed;
    alignas(8) unsigned char sharedBlock[engine::kSharedSectionSize + 3]{};
    engine::SharedSection shared{sharedBlock};
    // Last: its thread stops before the pieces above go.
    engine::Engine capturing{captureWorld()};
};

TEST_F(EventCaptureTest, StartTellsTheDriverAndStartsOneThread) {
    ASSERT_EQ(engine::startMonitor(capturing, 7), 1);
    EXPECT_EQ(driver.timeMode(), std::optional<uint8_t>(0));
    EXPECT_EQ(driver.captureParameter(), 7u);
    EXPECT_TRUE(driver.capturing());
    ASSERT_TRUE(gate.waitForArrival(1));
    EXPECT_TRUE(capturing.capture().running());

    // Again while it runs: the two requests again, the same thread.
    ASSERT_EQ(engine::startMonitor(capturing, 8), 1);
    EXPECT_EQ(driver.count(IOCTL_VESTRAL_START_CAPTURE), 2u);
    EXPECT_EQ(driver.count(IOCTL_VESTRAL_SET_TIME_MODE), 2u);
    ASSERT_TRUE(gate.step());
    ASSERT_TRUE(gate.step());
    EXPECT_EQ(driver.count(IOCTL_VESTRAL_READ_EVENTS), 2u) << "one read per period, one reader";
    EXPECT_EQ(gate.periods(), std::vector<std::chrono::milliseconds>(3, 40ms));
}

TEST_F(EventCaptureTest, StartFailsWithoutThreadWhenTheDriverRefuses) {
    driver.injectFault(IOCTL_VESTRAL_SET_TIME_MODE, fake::Fault::Fail, EIO, 1);
    EXPECT_EQ(engine::startMonitor(capturing, 1), 0);
    driver.injectFault(IOCTL_VESTRAL_START_CAPTURE, fake::Fault::Fail, EIO, 1);
    EXPECT_EQ(engine::startMonitor(capturing, 1), 0);
    driver.stop();
    EXPECT_EQ(engine::startMonitor(capturing, 1), 0);
    EXPECT_FALSE(capturing.capture().running());
}

// The example buffer of three entries (texts of 3, 4 and 0 bytes, at 0, 20 and 44) in one read.
TEST_F(EventCaptureTest, EntriesOfOneReadAreDispatchedInOrder) {
    startProtected();
    driver.queueEvents(fake::FakeDriver::eventEntry(1, kFileTime2026, "abc"));
    driver.queueEvents(fake::FakeDriver::eventEntry(2, kFileTime2026, "abcd"));
    driver.queueEvents(fake::FakeDriver::eventEntry(3, kFileTime2026, ""));
    ASSERT_TRUE(gate.step());
    EXPECT_EQ(seen(), (std::vector<std::string>{"warning 1 ", "object 1", "warning 2 ", "object 2",
                                                "warning 3 ", "object 3"}));
}

TEST_F(EventCaptureTest, WarningsAreLoggedMailedAndCalledBackWhileProtectionIsOn) {
    startProtected();
    queue(11, "EDIT.EXE\tWRITE\t/srv/a.txt\tDENY ONCE");
    queue(12, "tool\tREAD\t/srv/b.txt\tALLOW ONCE");
    queue(13, "cvsvc\tREAD\t/srv/c.txt\tALLOW ONCE");  // the service itself: not logged
    ASSERT_TRUE(gate.step());
    const std::string denied =
        "10:15:02, Operation denied: Process EDIT.EXE tried to access file /srv/a.txt.\r\n";
    const std::string allowed =
        "10:15:02, Operation allowed: Process tool tried to access file /srv/b.txt.\r\n";
    EXPECT_EQ(logText(), denied + allowed);
    EXPECT_EQ(mailed, (std::vector<std::string>{denied, allowed}));
    EXPECT_EQ(seen(), (std::vector<std::string>{"warning 11 /srv/a.txt", "object 11",
                                                "warning 12 /srv/b.txt", "object 12",
                                                "warning 13 /srv/c.txt", "object 13"}));
}

TEST_F(EventCaptureTest, WithProtectionOffEntriesAreReadButHaveNoEffect) {
    startProtected();
    ASSERT_EQ(engine::setControl(capturing, 0), 1);
    shared.setGuiWindow(0x55);
    queue(1, "EDIT.EXE\tWRITE\t/srv/a.txt\tDENY ONCE");
    ASSERT_TRUE(gate.step());
    ASSERT_TRUE(gate.step());
    EXPECT_EQ(driver.count(IOCTL_VESTRAL_READ_EVENTS), 2u);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(logText(), "");
    EXPECT_TRUE(mailed.empty());
    EventRecord slot;
    shared.readWarnSlot(slot);
    EXPECT_EQ(slot.Tag, 0u);

    // The entry was consumed: protection on again brings only new events.
    ASSERT_EQ(engine::setControl(capturing, 1), 1);
    queue(2, "EDIT.EXE\tWRITE\t/srv/b.txt\tDENY ONCE");
    ASSERT_TRUE(gate.step());
    EXPECT_EQ(seen(), (std::vector<std::string>{"warning 2 /srv/b.txt", "object 2"}));
}

TEST_F(EventCaptureTest, ADeniedWarningReachesTheWindow) {
    std::vector<std::pair<uint32_t, uint32_t>> posts;
    auto previous = platform::setMessageReceiver(
        [&posts](platform::WindowHandle window, uint32_t message, uintptr_t w, intptr_t l) {
            if (w == 0 && l == 0)
                posts.push_back({window, message});
        });
    startProtected();
    shared.setGuiWindow(0x1234);
    queue(21, "EDIT.EXE\tWRITE\t/srv/a.txt\tDENY ONCE");
    queue(22, "tool\tREAD\t/srv/b.txt\tALLOW ONCE");
    ASSERT_TRUE(gate.step());
    EXPECT_EQ(posts, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1234, WM_WARN_DATA}}));
    EventRecord slot;
    ASSERT_TRUE(shared.readWarnSlot(slot));
    EXPECT_EQ(slot.Tag, 21u);
    EXPECT_STREQ(slot.Path, "/srv/a.txt");
    EXPECT_STREQ(slot.Time, "10:15:02");
    EXPECT_EQ(slot.Allowed, 0);
    EXPECT_EQ(slot.Operation, OperationWrite);
    platform::setMessageReceiver(std::move(previous));
}

TEST_F(EventCaptureTest, AFailedReadIsSkipped) {
    startProtected();
    driver.injectFault(IOCTL_VESTRAL_READ_EVENTS, fake::Fault::Fail, EIO, 1);
    queue(1, "tool\tREAD\t/a\tALLOW");
    ASSERT_TRUE(gate.step());
    EXPECT_TRUE(seen().empty());
    ASSERT_TRUE(gate.step());
    EXPECT_EQ(seen(), (std::vector<std::string>{"warning 1 /a", "object 1"}));
}

// When the monitor device cannot be opened again, the thread ends; a new start brings it back.
TEST_F(EventCaptureTest, TheThreadEndsWhenTheDeviceIsGone) {
    startProtected();
    driver.stop();
    ASSERT_TRUE(gate.step());  // the read breaks the handle
    gate.release();            // the reopen fails: the thread ends
    ASSERT_TRUE(eventually([&] { return !capturing.capture().running(); }));
    EXPECT_EQ(engine::startMonitor(capturing, 1), 0);
    driver.restart();
    ASSERT_EQ(engine::startMonitor(capturing, 1), 1);
    EXPECT_TRUE(capturing.capture().running());
    ASSERT_TRUE(gate.waitForArrival(3));
    queue(5, "tool\tREAD\t/a\tALLOW");
    ASSERT_TRUE(gate.step());
    EXPECT_EQ(seen(), (std::vector<std::string>{"warning 5 /a", "object 5"}));
}

TEST_F(EventCaptureTest, StopEndsTheThreadAndTellsTheDriver) {
    startProtected();
    EXPECT_EQ(engine::stopMonitor(capturing), 1);
    EXPECT_FALSE(driver.capturing());
    gate.open();
    ASSERT_TRUE(eventually([&] { return !capturing.capture().running(); }));

    // A start right after a stop leaves a thread running.
    ASSERT_EQ(engine::startMonitor(capturing, 1), 1);
    EXPECT_EQ(engine::stopMonitor(capturing), 1);
    ASSERT_EQ(engine::startMonitor(capturing, 1), 1);
    EXPECT_TRUE(capturing.capture().running());

    // The first request on the old handle finds it broken; then the open fails: the box.
    driver.stop();
    EXPECT_EQ(engine::stopMonitor(capturing), 0);
    EXPECT_EQ(engine::stopMonitor(capturing), 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(),
              (std::pair<std::string, std::string>{"set filter!", "ERROR can't open my device!"}));
}

}  // namespace
}  // namespace enginetest
