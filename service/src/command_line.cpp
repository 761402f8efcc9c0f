#include "service/command_line.h"

#include <utility>

namespace service {

const char kUsageText[] =
    "Usage: cvsvc [--console | --install | --uninstall | --help]\n"
    "  (none)       run as the service CorvantisSvc of the service manager that started it\n"
    "  --console    run the service in the foreground until Ctrl-C (for debugging)\n"
    "  --install    enter the services CorvantisSvc and VESTRAL into the service manager\n"
    "  --uninstall  stop and remove the service CorvantisSvc\n";

SvcCommandLine parseCommandLine(const std::vector<std::string>& args) {
    static const std::pair<const char*, SvcCommand> kSwitches[] = {
        {"--console", SvcCommand::Console},
        {"--install", SvcCommand::Install},
        {"--uninstall", SvcCommand::Uninstall},
        {"--help", SvcCommand::Help},
        {"-h", SvcCommand::Help},
    };
    if (args.empty())
        return {SvcCommand::Run, {}};
    if (args.size() > 1)
        return {SvcCommand::Invalid, "cvsvc takes one switch at most"};
    for (const auto& [text, command] : kSwitches)
        if (args[0] == text)
            return {command, {}};
    return {SvcCommand::Invalid, "unknown switch: " + args[0]};
}

}  // namespace service
