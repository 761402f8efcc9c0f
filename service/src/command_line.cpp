/*
 * Turns the arguments into one command: none means Run, a single argument is matched exactly
 * against the switch table, and anything else is Invalid with a reason in error.
 */
#include "service/command_line.h"

#include <utility>

namespace service {

const char kUsageText[] =
    "Usage: cvsvc [--console | --install | --uninstall | --start | --stop | --help]\n"
    "  (none)       run as the service CorvantisSvc of the service manager that started it\n"
    "  --console    run the service in the foreground until Ctrl-C (for debugging)\n"
    "  --install    enter the services CorvantisSvc and VESTRAL into the service manager\n"
    "  --uninstall  stop and remove the services CorvantisSvc and VESTRAL\n"
    "  --start      start CorvantisSvc (and VESTRAL) through the service manager\n"
    "  --stop       stop CorvantisSvc through the service manager\n";

SvcCommandLine parseCommandLine(const std::vector<std::string>& args) {
    // The comparison is exact and case-sensitive, so "--Start" gives Invalid with "unknown switch:
    // --Start". "-h" is the only short form.
    static const std::pair<const char*, SvcCommand> kSwitches[] = {
        {"--console", SvcCommand::Console},
        {"--install", SvcCommand::Install},
        {"--uninstall", SvcCommand::Uninstall},
        {"--start", SvcCommand::Start},
        {"--stop", SvcCommand::Stop},
        {"--help", SvcCommand::Help},
        {"-h", SvcCommand::Help},
    };
    if (args.empty())
        return {SvcCommand::Run, {}};
    // Two switches are refused even when each one is valid on its own.
    if (args.size() > 1)
        return {SvcCommand::Invalid, "cvsvc takes one switch at most"};
    for (const auto& [text, command] : kSwitches)
        if (args[0] == text)
            return {command, {}};
    return {SvcCommand::Invalid, "unknown switch: " + args[0]};
}

}  // namespace service
