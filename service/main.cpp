// cvsvc: the protection service. Wires the command line to the service handlers, the service
// runner and the service manager.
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

int runHandlers() {
    service::EngineServiceSteps steps;
    service::TCorvantisSvc svc(steps);
    platform::ServiceHandlers handlers;
    handlers.onStart = [&svc] {
        bool started = false;
        svc.ServiceStart(started);
        return started;
    };
    handlers.onStop = [&svc] {
        bool stopped = false;
        svc.ServiceStop(stopped);
    };
    return platform::runService(service::kServiceName, handlers);
}

int manage(bool install) {
    auto scm = platform::openServiceManager();
    if (!scm) {
        std::fprintf(stderr, "cvsvc: cannot open the service manager\n");
        return 1;
    }
    std::string message;
    bool done = install ? service::installServices(*scm, platform::programDirectory(), message)
                        : service::uninstallService(*scm, message);
    if (!done) {
        std::fprintf(stderr, "cvsvc: %s\n", message.c_str());
        return 1;
    }
    std::printf("%s %s\n", service::kServiceName, install ? "installed" : "removed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    service::SvcCommandLine line = service::parseCommandLine(args);
    switch (line.command) {
        case service::SvcCommand::Run:
        case service::SvcCommand::Console:
            return runHandlers();
        case service::SvcCommand::Install:
            return manage(true);
        case service::SvcCommand::Uninstall:
            return manage(false);
        case service::SvcCommand::Help:
            std::fputs(service::kUsageText, stdout);
            return 0;
        case service::SvcCommand::Invalid:
            break;
    }
    std::fprintf(stderr, "cvsvc: %s\n%s", line.error.c_str(), service::kUsageText);
    return 2;
}
