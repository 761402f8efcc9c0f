/*
 * Checks the order of steps that TCorvantisSvc runs on ServiceStart and ServiceStop by handing it
 * a ServiceSteps implementation that records each call as a word and fails the steps a case picks.
 * Each start case sets the settings, how many config loads fail, and whether starting the monitor
 * or switching control on fails. It then compares the reported flag, running() and the whole call
 * list. The stop tests check that write-back and switch-off follow only a start that left the
 * service running with protection on.
 */
#include "service/corvantis_svc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/dsd_config.h"

namespace service {
namespace {

// Records every step as a word, and fails the steps a case names.
class RecordingSteps : public ServiceSteps {
  public:
    // Copied into DSDConfig by loadSettings, so the service sees the case's settings the same way
    // it would see loaded ones.
    DSDSettings settings;
    int loadFailures = 0;  // how many loadConfig calls fail before one succeeds
    bool monitorFails = false;
    bool controlFails = false;
    std::vector<std::string> calls;

    void loadSettings() override {
        DSDConfig = settings;
        calls.push_back("loadSettings");
    }
    bool loadConfig(std::string_view section) override {
        calls.push_back("loadConfig(" + std::string(section) + ")");
        // Post-decrement compares the old value: with 1, the first call tests 1 <= 0 and fails,
        // leaving 0, and the second tests 0 <= 0 and succeeds. With 2, two calls fail.
        return loadFailures-- <= 0;
    }
    bool saveItems() override {
        calls.push_back("saveItems");
        return true;
    }
    void hidePopup(bool hidden) override {
        calls.push_back(hidden ? "hidePopup(1)" : "hidePopup(0)");
    }
    void setFilter() override { calls.push_back("setFilter"); }
    bool startMonitor() override {
        calls.push_back("startMonitor");
        return !monitorFails;
    }
    bool setControl(bool on) override {
        calls.push_back(on ? "setControl(1)" : "setControl(0)");
        // Only switching on can fail, so setControl(0) in the clean-up always succeeds and the
        // rest of the clean-up still gets recorded.
        return !(on && controlFails);
    }
    void setExeDfd(bool on) override { calls.push_back(on ? "setExeDfd(1)" : "setExeDfd(0)"); }
    void clearItems() override { calls.push_back("clearItems"); }
    void beginControl() override { calls.push_back("beginControl"); }
    void endControl() override { calls.push_back("endControl"); }
    void writeEvent(platform::EventType type, std::string_view text) override {
        // Any event type other than Error is recorded with the "info: " prefix.
        calls.push_back((type == platform::EventType::Error ? "error: " : "info: ") +
                        std::string(text));
    }
    void sleep(std::chrono::milliseconds duration) override {
        calls.push_back("sleep(" + std::to_string(duration.count()) + ")");
    }
};

using Calls = std::vector<std::string>;

// Expected steps for settings {true, true, true}; the alerts-off case differs from this only in
// hidePopup(1) and setExeDfd(0).
const Calls kLoadAndSwitchOn = {
    "loadSettings", "loadConfig(protection)", "hidePopup(0)",
    "setFilter",    "startMonitor",           "setControl(1)",
    "setExeDfd(1)", "beginControl",           std::string("info: ") + kStartedText};
// Clean-up after a start fails past loading; it switches control off before executable protection,
// the reverse of a normal stop.
const Calls kFailedStartCleanUp = {"saveItems", "endControl", "setControl(0)", "setExeDfd(0)",
                                   "clearItems"};

// Joins the lists in the order given, for cases that share a prefix or the clean-up tail.
Calls concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One start scenario: the fake's inputs (settings, loadFailures, monitorFails, controlFails) and
// the expected flag, running state and call list.
struct StartCase {
    const char* name;
    DSDSettings settings;
    int loadFailures;
    bool monitorFails, controlFails;
    bool started;
    Calls expected;
};

// Lets gtest print the case's name in failure messages instead of the struct's raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class ServiceStartTest : public testing::TestWithParam<StartCase> {};

TEST_P(ServiceStartTest, RunsTheStepsInOrder) {
    const StartCase& c = GetParam();
    RecordingSteps steps;
    steps.settings = c.settings;
    steps.loadFailures = c.loadFailures;
    steps.monitorFails = c.monitorFails;
    steps.controlFails = c.controlFails;
    TCorvantisSvc svc(steps);
    // Starts at the opposite of the expected value, so the check proves ServiceStart wrote the
    // flag.
    bool started = !c.started;
    svc.ServiceStart(started);
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(svc.running(), c.started);
    EXPECT_EQ(steps.calls, c.expected);
}

// Each name becomes the test's suffix, so names must be unique identifiers. In the retry case
// loadSettings runs once and only loadConfig repeats after sleep(5000), hence begin() + 1. Two
// load failures give only one retry, then the error event with no clean-up.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceStartTest,
    testing::Values(
        StartCase{"Normal", {true, true, true}, 0, false, false, true, kLoadAndSwitchOn},
        StartCase{"AlertsOffDenyWithoutAsking",
                  {false, true, false},
                  0,
                  false,
                  false,
                  true,
                  {"loadSettings", "loadConfig(protection)", "hidePopup(1)", "setFilter",
                   "startMonitor", "setControl(1)", "setExeDfd(0)", "beginControl",
                   std::string("info: ") + kStartedText}},
        StartCase{"ProtectionOffTouchesNothing",
                  {true, false, true},
                  0,
                  false,
                  false,
                  true,
                  {"loadSettings", std::string("info: ") + kStartedText}},
        StartCase{"LoadRetriedOnceAfterFiveSeconds",
                  {true, true, true},
                  1,
                  false,
                  false,
                  true,
                  concat({{"loadSettings", "loadConfig(protection)", "sleep(5000)"},
                          Calls(kLoadAndSwitchOn.begin() + 1, kLoadAndSwitchOn.end())})},
        StartCase{"LoadFailsTwice",
                  {true, true, true},
                  2,
                  false,
                  false,
                  false,
                  {"loadSettings", "loadConfig(protection)", "sleep(5000)",
                   "loadConfig(protection)", std::string("error: ") + kLoadConfigErrorText}},
        StartCase{"MonitorFails",
                  {true, true, true},
                  0,
                  true,
                  false,
                  false,
                  concat({{"loadSettings", "loadConfig(protection)", "hidePopup(0)", "setFilter",
                           "startMonitor", std::string("error: ") + kStartMonitorErrorText},
                          kFailedStartCleanUp})},
        StartCase{"ProtectionCannotBeSwitchedOn",
                  {true, true, true},
                  0,
                  false,
                  true,
                  false,
                  concat({{"loadSettings", "loadConfig(protection)", "hidePopup(0)", "setFilter",
                           "startMonitor", "setControl(1)",
                           std::string("error: ") + kBeginProtectionErrorText},
                          kFailedStartCleanUp})}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// A stop before any start must still report stopped and write the stopped event, touching nothing
// else.
TEST(ServiceStopTest, WritesBackAndSwitchesOffOnlyAfterARunningStart) {
    RecordingSteps steps;
    TCorvantisSvc svc(steps);
    bool stopped = false;
    svc.ServiceStop(stopped);  // never started: only the event
    EXPECT_TRUE(stopped);
    EXPECT_EQ(steps.calls, Calls{std::string("info: ") + kStoppedText});

    bool started = false;
    svc.ServiceStart(started);
    ASSERT_TRUE(started);
    // Cleared so only the stop's own steps are compared.
    steps.calls.clear();
    svc.ServiceStop(stopped);
    // A normal stop turns executable protection off before control, the opposite order from
    // kFailedStartCleanUp.
    EXPECT_EQ(steps.calls, (Calls{"saveItems", "endControl", "setExeDfd(0)", "setControl(0)",
                                  "clearItems", std::string("info: ") + kStoppedText}));
    EXPECT_FALSE(svc.running());
}

TEST(ServiceStopTest, ProtectionOffStopsWithoutTouchingTheEngine) {
    RecordingSteps steps;
    // With DataProtect off, neither the start nor the stop reaches any engine step.
    steps.settings.DataProtect = false;
    TCorvantisSvc svc(steps);
    bool started = false, stopped = false;
    svc.ServiceStart(started);
    steps.calls.clear();
    svc.ServiceStop(stopped);
    EXPECT_EQ(steps.calls, Calls{std::string("info: ") + kStoppedText});
}

}  // namespace
}  // namespace service
