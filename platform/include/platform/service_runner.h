// Running the calling program as a service: reporting its state to whichever manager started it
// (systemd through $NOTIFY_SOCKET, the local manager through its status file) and turning SIGTERM
// into the stop request.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct ServiceHandlers {
    // The start handler: true when the service runs, false when its start failed.
    std::function<bool()> onStart;
    // The stop handler, called once after a successful start when the stop request comes.
    std::function<void()> onStop;
};

// Blocks SIGTERM and SIGINT in the calling thread (and so in every thread it starts later),
// reports "start pending", runs onStart, reports "running" (systemd: READY=1), waits for SIGTERM
// or SIGINT, reports "stop pending" (STOPPING=1), runs onStop and reports "stopped". Returns the
// exit status for main: 0 after a stop, 1 when the start failed (systemd then shows the unit
// as failed). Call it from main before starting any thread.
int runService(const std::string& name, const ServiceHandlers& handlers);

// Tells systemd, when it started this process as a Type=notify unit, that it is ready. Does
// nothing elsewhere. For daemons that do not run through runService (the filter daemon).
void notifyServiceReady();

}  // namespace platform
