// cvsvc: the protection service. Wires the command line to the service handlers, the service
// runner and the service manager.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/program_dir.h"
#include "platform/service_manager.h"
#include "platform/service_runner.h"
#include "service/command_line.h"
#include "service/corvantis_svc.h"
#include "service/engine_service_steps.h"
#include "service/service_install.h"
#include "service/service_name.h"

namespace {

// Both Run and Console reach this function; nothing here tells them apart.
int runHandlers() {
    service::EngineServiceSteps steps;
    service::TCorvantisSvc svc(steps);
    platform::ServiceHandlers handlers;
    handlers.onStart = [&svc] {
        bool started = false;
        svc.ServiceStart(started);
        // The flag ServiceStart sets is what tells the runner whether the start succeeded.
        return started;
    };
    handlers.onStop = [&svc] {
        bool stopped = false;
        // ServiceStop always sets this flag, and its value is not used here.
        svc.ServiceStop(stopped);
    };
    return platform::runService(service::kServiceName, handlers);
}

// A start waits as long as the driver may take to come up, and a stop as long as the stop
// handler may take.
constexpr std::chrono::seconds kStartLimit{300};
// Used both for --uninstall and for --stop.
constexpr std::chrono::seconds kStopLimit{60};

// Returns 1 and prints the manager's message on stderr when the manager cannot be opened or the
// command fails. On success it prints the service name and a word, such as "<name> running", and
// returns 0.
int manage(service::SvcCommand command) {
    auto scm = platform::openServiceManager();
    if (!scm) {
        std::fprintf(stderr, "cvsvc: cannot open the service manager\n");
        return 1;
    }
    std::string message;
    const char* done = "";
    bool ok = false;
    switch (command) {
        case service::SvcCommand::Install:
            ok = service::installServices(*scm, platform::programDirectory(), message);
            done = "installed";
            break;
        case service::SvcCommand::Uninstall:
            ok = service::uninstallServices(*scm, kStopLimit, message);
            done = "removed";
            break;
        case service::SvcCommand::Start:
            ok = service::startService(*scm, kStartLimit, message);
            done = "running";
            break;
        // From main only Stop reaches the default case, so any other command that got here would
        // be treated as a stop.
        default:
            ok = service::stopService(*scm, kStopLimit, message);
            done = "stopped";
            break;
    }
    if (!ok) {
        std::fprintf(stderr, "cvsvc: %s\n", message.c_str());
        return 1;
    }
    std::printf("%s %s\n", service::kServiceName, done);
    return 0;
}

}  // namespace

// Exit codes: 0 for help and for successful management, 1 for failed management, 2 for an invalid
// command line; for Run and Console, whatever runService returns.
int main(int argc, char** argv) {
    // The program name is dropped, so an empty vector means no switch was given.
    std::vector<std::string> args(argv + 1, argv + argc);
    service::SvcCommandLine line = service::parseCommandLine(args);
    switch (line.command) {
        case service::SvcCommand::Run:
        case service::SvcCommand::Console:
            return runHandlers();
        case service::SvcCommand::Install:
        case service::SvcCommand::Uninstall:
        case service::SvcCommand::Start:
        case service::SvcCommand::Stop:
            return manage(line.command);
        case service::SvcCommand::Help:
            std::fputs(service::kUsageText, stdout);
            return 0;
        case service::SvcCommand::Invalid:
            break;
    }
    // An invalid command line prints its error followed by the full usage text.
    std::fprintf(stderr, "cvsvc: %s\n%s", line.error.c_str(), service::kUsageText);
    return 2;
}
