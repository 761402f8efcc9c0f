// A stand-in for the driver daemon: serves the fake driver's two devices in $VESTRAL_DEVICE_DIR
// until SIGTERM or SIGINT. Tests start it through the local service manager to see a driver
// service come up as a real separate process. Like vestrald it publishes each device only once
// it accepts connections, and removes them when it stops.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "fake_driver.h"

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // the serving threads inherit the mask

    const char* target = std::getenv("VESTRAL_DEVICE_DIR");
    if (!target || !*target)
        return 2;
    try {
        fake::FakeDriver driver{std::string(target)};
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "fake_vestrald: %s\n", failure.what());
        return 1;
    }
    return 0;
}
