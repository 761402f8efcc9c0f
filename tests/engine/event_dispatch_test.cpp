// The dispatch of a parsed event: the warning log while protection is active, the warning slot
// and WM_WARN_DATA for a denied warning when a window handle is set, then the two callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "event_dispatch.h"

namespace {

// What the callbacks saw, in order (plain functions: the C interface takes no context).
std::vector<std::string> gCalls;
// Each callback stores the address it was handed, so a test can check that callbacks get the
// dispatcher's own records and not the caller's argument.
const EventRecord* gWarningPointer = nullptr;
const EventRecord* gObjectPointer = nullptr;

void onWarning(const EventRecord* record) {
    gWarningPointer = record;
    gCalls.push_back(std::string("warning ") + record->Path);
}

void onObject(const EventRecord* record) {
    gObjectPointer = record;
    gCalls.push_back(std::string("object ") + record->Path);
}

// Builds a read event at a fixed time for process "tool"; allowed 0 is the denied case, the only
// one the dispatcher publishes to the window. The path is copied with strcpy, so it must fit in
// Path.
EventRecord makeRecord(const char* path, int32_t allowed, uint32_t tag = 1) {
    EventRecord record{};
    record.Tag = tag;
    record.Operation = OperationRead;
    record.Allowed = allowed;
    std::strcpy(record.Time, "10:15:02");
    std::strcpy(record.Process, "tool");
    std::strcpy(record.Path, path);
    return record;
}

class Dispatch : public ::testing::Test {
  protected:
    // Wires a dispatcher to the fixture's switches, callbacks and shared section. The log writer
    // and the post are replaced by recorders that append to the same gCalls list as the callbacks,
    // so one vector shows the order of log, post and callbacks.
    engine::EventDispatcher makeDispatcher() {
        engine::DispatchTargets targets;
        targets.switches = &switches;
        targets.callbacks = &callbacks;
        targets.shared = &shared;
        targets.writeWarningLog = [this](const EventRecord& record) {
            gCalls.push_back(std::string("log ") + record.Path);
        };
        // The message number is appended as decimal text, which is why expected call lists contain
        // "post" and a number.
        targets.post = [this](uint32_t window, uint32_t message) {
            posts.push_back({window, message});
            gCalls.push_back("post " + std::to_string(message));
        };
        return engine::EventDispatcher(std::move(targets));
    }

    // Fails the test if the slot cannot be read. The block starts zero-filled, so a Tag of 0 means
    // no warning was ever published.
    EventRecord warnSlot() {
        EventRecord slot;
        EXPECT_TRUE(shared.readWarnSlot(slot));
        return slot;
    }

    // gCalls and the pointers are globals that outlive each test, so they are cleared here. Each
    // test starts with protection on and both callbacks set, and turns off what it needs.
    void SetUp() override {
        gCalls.clear();
        gWarningPointer = gObjectPointer = nullptr;
        switches.setProtectionActive(true);
        callbacks.setWarningEvent(onWarning);
        callbacks.setObjectEvent(onObject);
    }

    engine::Switches switches;
    engine::Callbacks callbacks;
    // Zero-initialised, so every slot and the window handle start at 0 (no window) until a test
    // sets them.
    alignas(8) unsigned char block[engine::kSharedSectionSize + 3]{};
    engine::SharedSection shared{block};
    std::vector<std::pair<uint32_t, uint32_t>> posts;
};

TEST_F(Dispatch, ProtectionActiveWithoutWindowLogsAndCallsBack) {
    auto dispatcher = makeDispatcher();
    dispatcher.dispatch(makeRecord("/a", 0), engine::EventClass::Warning);
    dispatcher.dispatch(makeRecord("/b", 1), engine::EventClass::Warning);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"log /a", "warning /a", "object /a", "log /b",
                                                "warning /b", "object /b"}));
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(warnSlot().Tag, 0u) << "no window handle: the slot is never written";
    // Callbacks get the engine's two records, rewritten for every event.
    EXPECT_EQ(gWarningPointer, &dispatcher.warningRecord());
    EXPECT_EQ(gObjectPointer, &dispatcher.objectRecord());
    // A warning event fills the object record with the same bytes as the warning record.
    EXPECT_EQ(
        std::memcmp(&dispatcher.warningRecord(), &dispatcher.objectRecord(), sizeof(EventRecord)),
        0);
}

TEST_F(Dispatch, ProtectionOffDoesNothingButKeepsTheRecords) {
    switches.setProtectionActive(false);
    shared.setGuiWindow(0x1234);
    auto dispatcher = makeDispatcher();
    dispatcher.dispatch(makeRecord("/a", 0), engine::EventClass::Warning);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(warnSlot().Tag, 0u);
    // Even with protection off, the event is still copied into the warning record.
    EXPECT_STREQ(dispatcher.warningRecord().Path, "/a");
}

TEST_F(Dispatch, ADeniedWarningIsPublishedToTheWindow) {
    shared.setGuiWindow(0x1234);
    auto dispatcher = makeDispatcher();
    // Tag 7, denied, with a window set: the post comes after the log and before both callbacks.
    dispatcher.dispatch(makeRecord("/denied", 0, 7), engine::EventClass::Warning);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"log /denied", "post 1037", "warning /denied",
                                                "object /denied"}));
    EXPECT_EQ(posts, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1234, WM_WARN_DATA}}));
    EventRecord slot = warnSlot();
    EXPECT_EQ(std::memcmp(&slot, &dispatcher.warningRecord(), sizeof(slot)), 0);

    // An allowed warning is logged but not published.
    dispatcher.dispatch(makeRecord("/allowed", 1, 8), engine::EventClass::Warning);
    EXPECT_EQ(posts.size(), 1u);
    // The allowed event (tag 8) left the slot as the denied one wrote it.
    EXPECT_EQ(warnSlot().Tag, 7u);
}

// The warning log may switch protection off meanwhile: the flag is tested again before each step.
TEST_F(Dispatch, ProtectionSwitchedOffDuringTheLogStopsTheRest) {
    shared.setGuiWindow(0x1234);
    engine::DispatchTargets targets;
    targets.switches = &switches;
    targets.callbacks = &callbacks;
    targets.shared = &shared;
    targets.writeWarningLog = [this](const EventRecord&) {
        gCalls.push_back("log");
        // Turning the flag off from inside the log writer means dispatch has to check it again
        // before the post and the callbacks.
        switches.setProtectionActive(false);
    };
    targets.post = [this](uint32_t window, uint32_t message) {
        posts.push_back({window, message});
    };
    engine::EventDispatcher dispatcher(std::move(targets));
    dispatcher.dispatch(makeRecord("/a", 0), engine::EventClass::Warning);
    EXPECT_EQ(gCalls, std::vector<std::string>{"log"});
    EXPECT_TRUE(posts.empty());
}

TEST_F(Dispatch, NoCallbacksSetIsFine) {
    // A null callback is skipped, and the log still happens.
    callbacks.setWarningEvent(nullptr);
    callbacks.setObjectEvent(nullptr);
    auto dispatcher = makeDispatcher();
    dispatcher.dispatch(makeRecord("/a", 1), engine::EventClass::Warning);
    EXPECT_EQ(gCalls, std::vector<std::string>{"log /a"});
}

// The two classes the classifier never gives here, as the dispatcher treats them.
TEST_F(Dispatch, ObjectAndLogClasses) {
    shared.setGuiWindow(0x99);
    auto dispatcher = makeDispatcher();
    // The Object class runs only the object callback. The warning record stays zero-filled, so its
    // Path is empty.
    dispatcher.dispatch(makeRecord("/o", 0), engine::EventClass::Object);
    EXPECT_EQ(gCalls, std::vector<std::string>{"object /o"});
    EXPECT_STREQ(dispatcher.warningRecord().Path, "");

    gCalls.clear();
    EventRecord logged = makeRecord("/l", 0, 5);
    // The Log class neither logs nor calls back. It copies the record into the log slot and posts
    // a different message from a warning.
    dispatcher.dispatch(logged, engine::EventClass::Log);
    EXPECT_EQ(gCalls, std::vector<std::string>{"post 1038"});
    EventRecord slot;
    ASSERT_TRUE(shared.readLogSlot(slot));
    EXPECT_EQ(std::memcmp(&slot, &logged, sizeof(slot)), 0);

    // The same record again (time and outcome aside) is not published twice.
    gCalls.clear();
    // This record differs from the last published one only in Time and Allowed, so nothing is
    // posted. A new tag (6) with the same path is enough to publish again.
    EventRecord again = logged;
    std::strcpy(again.Time, "11:00:00");
    again.Allowed = 1;
    dispatcher.dispatch(again, engine::EventClass::Log);
    EXPECT_TRUE(gCalls.empty());
    dispatcher.dispatch(makeRecord("/l", 0, 6), engine::EventClass::Log);
    EXPECT_EQ(gCalls, std::vector<std::string>{"post 1038"});
}

}  // namespace
