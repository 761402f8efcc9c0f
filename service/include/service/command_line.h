// The command line of cvsvc.
#pragma once

#include <string>
#include <vector>

namespace service {

enum class SvcCommand {
    Run,        // no argument: run as a service of the manager that started it
    Console,    // --console: run the start and stop handlers in the foreground (Ctrl-C stops)
    Install,    // --install: enter the service definitions
    Uninstall,  // --uninstall: stop and remove the service definitions
    Start,      // --start: start the service through the service manager and wait for it
    Stop,       // --stop: stop it through the service manager and wait for it
    Help,       // --help
    Invalid,    // anything else; `error` says what
};

struct SvcCommandLine {
    SvcCommand command = SvcCommand::Run;
    std::string error;
};

// Parses the arguments after the program name. Exactly one switch, or none.
SvcCommandLine parseCommandLine(const std::vector<std::string>& args);

// The text --help prints (and the hint after an invalid command line).
extern const char kUsageText[];

}  // namespace service
