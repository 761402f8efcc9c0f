/*
 * Runs the process as a service. Stop signals are blocked and later taken with sigwait, and each
 * state change is reported to systemd through sd_notify and, when the environment names one, to
 * the local service manager. onStart must return true to reach Running; onStop runs after the
 * first SIGTERM or SIGINT.
 */
#include "platform/service_runner.h"

#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdlib>

#include "platform/local_service_manager.h"

namespace platform {

namespace {

// The local manager hands its registry folder and the service name to the program it starts.
void reportLocal(ServiceState state) {
    const char* dir = std::getenv("CORVANTIS_SCM_DIR");
    const char* name = std::getenv("CORVANTIS_SCM_SERVICE");
    if (dir && *dir && name && *name)
        LocalServiceManager::reportStatus(dir, name, state);
}

void report(ServiceState state) {
    reportLocal(state);
    switch (state) {
        case ServiceState::Running:
            sd_notify(0, "READY=1");
            break;
        case ServiceState::StopPending:
            sd_notify(0, "STOPPING=1");
            break;
        default:
            break;
    }
}

}  // namespace

int runService(const std::string& name, const ServiceHandlers& handlers) {
    (void)name;
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Threads created later by onStart inherit this mask, so a stop signal waits for sigwait
    // instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    report(ServiceState::StartPending);
    if (!handlers.onStart || !handlers.onStart()) {
        report(ServiceState::Stopped);
        return 1;
    }
    report(ServiceState::Running);

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    report(ServiceState::StopPending);
    if (handlers.onStop)
        handlers.onStop();
    report(ServiceState::Stopped);
    return 0;
}

void notifyServiceReady() {
    sd_notify(0, "READY=1");
}

}  // namespace platform
