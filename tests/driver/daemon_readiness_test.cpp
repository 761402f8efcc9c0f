// The real vestrald comes up serving: the engine opens the monitor device and the control device
// right after it, so by the time the monitor appears the control device must accept too.
#include <signal.h>

#include <chrono>
#include <cstring>

#include "daemon_fixture.h"
#include "platform/device_readiness.h"

namespace vestrald {
namespace {

TEST_F(DaemonTest, ControlDeviceServesOnceTheMonitorAppears) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        platform::UniqueFd daemon = launchDaemon();
        ASSERT_GT(daemon_, 0);
        ASSERT_EQ(platform::waitForDevices({VESTRAL_MONITOR_DEVICE}, std::chrono::seconds(15),
                                           daemon.get()),
                  platform::DeviceWait::Ready);
        int error = 0;
        auto control = platform::DeviceHandle::open(VESTRAL_CONTROL_DEVICE, &error);
        ASSERT_TRUE(control) << std::strerror(error);
        EXPECT_TRUE(control->control(IOCTL_CONTROL_EXE_OFF, nullptr, 0, nullptr, 0));
        control.reset();
        killDaemon(SIGTERM);  // it removes its devices on the way out
        EXPECT_FALSE(platform::deviceAccepts(VESTRAL_MONITOR_DEVICE));
    }
}

}  // namespace
}  // namespace vestrald
