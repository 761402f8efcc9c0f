// A start that cannot switch protection on, against the fake driver: the whole clean-up runs in
// its order and the service ends stopped with the error event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fake_driver.h"
#include "service/corvantis_svc.h"
#include "service/engine_service_steps.h"
#include "temp_dir.h"
#include "vestral.h"

namespace service {
namespace {

TEST(FailedStartTest, ProtectionThatWillNotSwitchOnRunsTheWholeCleanUpInOrder) {
    TempDir dir;
    ::setenv("CORVANTIS_PROGRAM_DIR", dir.path().c_str(), 1);
    const std::string eventLog = dir.file("events.log");
    ::setenv("CORVANTIS_EVENT_LOG", eventLog.c_str(), 1);
    fake::FakeDriver driver;
    driver.installAsDriverService(dir.path());
    writeWholeFile(dir.file("Corvantis.ini"), "[Advanced]\nDataAlert=NO\n[protection]\n/A/*=VI:\n");
    driver.injectFault(IOCTL_CONTROL_PROTECT_ON, fake::Fault::Fail);

    EngineServiceSteps steps;
    TCorvantisSvc svc(steps);
    bool started = true;
    svc.ServiceStart(started);
    EXPECT_FALSE(started);
    EXPECT_FALSE(svc.running());
    // A shared data object left by an earlier run under another group is replaced, and said so;
    // that line aside, the refusal is the one event.
    std::string events = readWholeFile(eventLog);
    const std::string replaced = "WARNING\tCorvantisSvc\tThe name of the shared data ";
    if (events.rfind(replaced, 0) == 0)
        events.erase(0, events.find('\n') + 1);
    EXPECT_EQ(events,
              "ERROR\tCorvantisSvc\tSorry ! There is something wrong to begin protection!\n");

    // After the refused switch: the question event withdrawn, protection off, executable
    // protection off, the items cleared.
    std::vector<uint32_t> after;
    bool seen = false;
    for (const fake::LoggedRequest& request : driver.log()) {
        if (request.device != VESTRAL_CONTROL_DEVICE)
            continue;
        if (seen)
            after.push_back(request.code);
        seen = seen || request.code == IOCTL_CONTROL_PROTECT_ON;
    }
    std::vector<uint32_t> cleanUp{IOCTL_CONTROL_SET_QUESTION_EVENT, IOCTL_CONTROL_PROTECT_OFF,
                                  IOCTL_CONTROL_EXE_OFF, IOCTL_CONTROL_CLEAR_ITEMS};
    // Requests between them (a reopened handle's checks) do not matter; the order does.
    size_t next = 0;
    for (uint32_t code : after)
        if (next < cleanUp.size() && code == cleanUp[next])
            ++next;
    EXPECT_EQ(next, cleanUp.size()) << "clean-up steps seen in order: " << next;
    EXPECT_TRUE(driver.items().empty());

    ::unsetenv("CORVANTIS_EVENT_LOG");
    ::unsetenv("CORVANTIS_PROGRAM_DIR");
}

}  // namespace
}  // namespace service
