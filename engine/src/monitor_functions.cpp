// FM_StartMonitor and FM_StopMonitor: the driver's event recording on or off, and the event
// capture thread that reads it.
#include "engine_api.h"

namespace engine {
namespace {

// The engine never changes the driver's time-stamp mode.
constexpr uint8_t kTimeStampMode = 0;

}  // namespace

int startMonitor(Engine& engine, uint32_t parameter) {
    DeviceSlot& monitor = engine.devices().monitor();
    if (!monitor.acquire())
        return 0;
    if (!monitor.request(IOCTL_VESTRAL_SET_TIME_MODE, &kTimeStampMode, sizeof(kTimeStampMode),
                         nullptr, 0))
        return 0;
    if (!monitor.request(IOCTL_VESTRAL_START_CAPTURE, &parameter, sizeof(parameter), nullptr, 0))
        return 0;
    engine.capture().start();
    return 1;
}

int stopMonitor(Engine& engine) {
    engine.capture().requestStop();
    DeviceSlot& monitor = engine.devices().monitor();
    if (!monitor.acquire()) {
        if (engine.environment().errorBox)
            engine.environment().errorBox("set filter!", "ERROR can't open my device!");
        return 0;
    }
    return monitor.request(IOCTL_VESTRAL_STOP_CAPTURE, nullptr, 0, nullptr, 0) ? 1 : 0;
}

}  // namespace engine
