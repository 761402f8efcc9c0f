// The command line of cvprompt:
//   cvprompt --socket-fd N             one question on the connected socket N, then exit
//   cvprompt --agent [--socket PATH]   the desktop session's prompt agent
//   cvprompt --help
// PATH defaults to $CORVANTIS_PROMPT_SOCKET, else /run/corvantis/prompt.
#pragma once

#include <string>
#include <vector>

namespace corvantis::prompt {

inline constexpr const char* kDefaultPromptSocket = "/run/corvantis/prompt";

// Exit codes.
inline constexpr int kExitDone = 0;  // answered (--socket-fd), or ended by SIGTERM (--agent)
inline constexpr int kExitNotDelivered = 1;  // the answer could not be written
inline constexpr int kExitUsage = 2;         // a wrong command line
inline constexpr int kExitNoQuestion = 3;    // no valid request arrived: no dialog was shown

struct CommandLine {
    enum class Mode { SocketFd, Agent, Help, Invalid };
    Mode mode = Mode::Invalid;
    int fd = -1;             // SocketFd
    std::string socketPath;  // Agent
    std::string error;       // Invalid: what is wrong
};

// `args` without the program name; `socketFromEnvironment` is $CORVANTIS_PROMPT_SOCKET (empty
// when unset).
CommandLine parseCommandLine(const std::vector<std::string>& args,
                             const std::string& socketFromEnvironment);

// The usage text for --help and for mistakes.
std::string usageText();

}  // namespace corvantis::prompt
