/*
 * Drives parseCommandLine through a table of argument lists, each paired with a value passed as
 * the environment's socket path, and checks the mode and the field that mode uses. The rows show
 * the order of precedence for the agent's socket: --socket wins over the environment value, which
 * wins over the default, whichever order the options come in. Mixing modes, a repeated
 * --socket-fd, a missing or empty value, a negative, partly numeric or overflowing descriptor, or
 * an unknown option all give Invalid.
 */
#include <gtest/gtest.h>

#include "prompt/command_line.h"

using namespace corvantis::prompt;
using Mode = CommandLine::Mode;

TEST(CommandLineTest, ModesAndMistakes) {
    struct Case {
        std::vector<std::string> args;
        std::string environment;
        Mode mode;
        int fd;
        std::string socket;
    };
    const Case cases[] = {
        {{"--socket-fd", "3"}, "", Mode::SocketFd, 3, ""},
        {{"--socket-fd", "0"}, "", Mode::SocketFd, 0, ""},
        {{"--agent"}, "", Mode::Agent, -1, "/run/corvantis/prompt"},
        {{"--agent"}, "/tmp/p.sock", Mode::Agent, -1, "/tmp/p.sock"},
        {{"--agent", "--socket", "/x/s"}, "/tmp/p.sock", Mode::Agent, -1, "/x/s"},
        {{"--socket", "/x/s", "--agent"}, "", Mode::Agent, -1, "/x/s"},
        {{"--help"}, "", Mode::Help, -1, ""},
        {{}, "", Mode::Invalid, -1, ""},
        {{"--socket-fd"}, "", Mode::Invalid, -1, ""},
        {{"--socket-fd", "-1"}, "", Mode::Invalid, -1, ""},
        {{"--socket-fd", "3x"}, "", Mode::Invalid, -1, ""},
        {{"--socket-fd", "99999999999"}, "", Mode::Invalid, -1, ""},
        {{"--socket-fd", "3", "--agent"}, "", Mode::Invalid, -1, ""},
        {{"--socket-fd", "3", "--socket", "/x"}, "", Mode::Invalid, -1, ""},
        {{"--socket-fd", "3", "--socket-fd", "4"}, "", Mode::Invalid, -1, ""},
        {{"--agent", "--socket"}, "", Mode::Invalid, -1, ""},
        {{"--agent", "--socket", ""}, "", Mode::Invalid, -1, ""},
        {{"--agent", "--verbose"}, "", Mode::Invalid, -1, ""},
    };
    for (const Case& c : cases) {
        CommandLine line = parseCommandLine(c.args, c.environment);
        std::string shown;
        for (const std::string& arg : c.args)
            shown += arg + " ";
        // The table has no row names, so each failure is labelled with the row's arguments.
        SCOPED_TRACE(shown);
        EXPECT_EQ(line.mode, c.mode);
        // Only the field that belongs to the expected mode is compared. For Invalid, the only
        // check is that an error text was set.
        if (c.mode == Mode::SocketFd) {
            EXPECT_EQ(line.fd, c.fd);
        }
        if (c.mode == Mode::Agent) {
            EXPECT_EQ(line.socketPath, c.socket);
        }
        if (c.mode == Mode::Invalid) {
            EXPECT_FALSE(line.error.empty());
        }
    }
}
