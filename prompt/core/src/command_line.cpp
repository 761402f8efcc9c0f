/*
 * Turns the program's arguments into a CommandLine (help, a socket-fd dialog, an agent with its
 * socket path, or an error message) and supplies the usage text. parseCommandLine walks the
 * arguments once and returns at the first help flag or fault. It then checks the combination:
 * exactly one of --socket-fd and --agent, and --socket only with --agent. The helpers in the
 * anonymous namespace parse descriptor numbers and build error results.
 */
#include "prompt/command_line.h"

#include <charconv>

namespace corvantis::prompt {

namespace {

// Accepts only a whole, non-empty decimal number that fits in an int and is not negative: "12"
// gives 12, while "12x", "-1", "" or an out-of-range value fail.
bool parseFd(const std::string& text, int* fd) {
    const char* end = text.data() + text.size();
    auto [stop, status] = std::from_chars(text.data(), end, *fd);
    return !text.empty() && status == std::errc() && stop == end && *fd >= 0;
}

// Only error is set here; every other field keeps its default.
CommandLine invalid(std::string error) {
    CommandLine line;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args,
                             const std::string& socketFromEnvironment) {
    bool agent = false;
    bool socketGiven = false;
    bool fdGiven = false;
    CommandLine line;
    // A repeated flag fails its "not given yet" guard and falls through to "unexpected argument".
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help wins over every argument after it, but an argument rejected before it returns
        // first: "--bogus --help" is an error.
        if (arg == "--help" || arg == "-h") {
            line.mode = CommandLine::Mode::Help;
            return line;
        }
        if (arg == "--agent" && !agent) {
            agent = true;
        } else if (arg == "--socket" && !socketGiven) {
            // An empty path counts as missing; ++i consumes the value so it is not read as a flag.
            if (i + 1 >= args.size() || args[i + 1].empty())
                return invalid("--socket needs a path");
            line.socketPath = args[++i];
            socketGiven = true;
        } else if (arg == "--socket-fd" && !fdGiven) {
            // parseFd writes straight into line.fd, so no separate copy is needed once it
            // succeeds.
            if (i + 1 >= args.size() || !parseFd(args[i + 1], &line.fd))
                return invalid("--socket-fd needs a descriptor number");
            ++i;
            fdGiven = true;
        } else {
            return invalid("unexpected argument: " + arg);
        }
    }
    // Giving both --agent and --socket-fd, or neither, is an error.
    if (agent == fdGiven)
        return invalid("give either --socket-fd N or --agent");
    if (fdGiven) {
        if (socketGiven)
            return invalid("--socket goes with --agent");
        line.mode = CommandLine::Mode::SocketFd;
        return line;
    }
    // The path comes from --socket first, then the environment value, then kDefaultPromptSocket.
    if (!socketGiven)
        line.socketPath =
            socketFromEnvironment.empty() ? kDefaultPromptSocket : socketFromEnvironment;
    line.mode = CommandLine::Mode::Agent;
    return line;
}

std::string usageText() {
    return "usage: cvprompt --socket-fd N\n"
           "       cvprompt --agent [--socket PATH]\n"
           "\n"
           "--socket-fd N  read one question from the connected socket N, show the warning\n"
           "               dialog, write the answer and exit (0 answered, 1 answer not\n"
           "               delivered, 3 no valid question: no dialog was shown)\n"
           "--agent        stay in the desktop session and answer the engine's questions on\n"
           "               its prompt socket; reconnects when the engine goes away\n"
           "--socket PATH  the prompt socket (default $CORVANTIS_PROMPT_SOCKET, else\n"
           "               /run/corvantis/prompt)\n";
}

}  // namespace corvantis::prompt
