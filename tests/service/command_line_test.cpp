/*
 * Checks parseCommandLine on a table of argument lists: no argument gives Run, exactly one known
 * switch spelled exactly, with its dashes, gives its command, and every other list gives Invalid.
 */
#include "service/command_line.h"

#include <gtest/gtest.h>

namespace service {
namespace {

TEST(CommandLineTest, OneSwitchAtMost) {
    struct Case {
        std::vector<std::string> args;
        SvcCommand command;
    } cases[] = {
        {{}, SvcCommand::Run},
        {{"--console"}, SvcCommand::Console},
        {{"--install"}, SvcCommand::Install},
        {{"--uninstall"}, SvcCommand::Uninstall},
        {{"--start"}, SvcCommand::Start},
        {{"--stop"}, SvcCommand::Stop},
        {{"--help"}, SvcCommand::Help},
        {{"-h"}, SvcCommand::Help},
        {{"--Install"}, SvcCommand::Invalid},
        {{"console"}, SvcCommand::Invalid},
        {{"--install", "--console"}, SvcCommand::Invalid},
        {{""}, SvcCommand::Invalid},
    };
    for (const Case& c : cases) {
        SvcCommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.command, c.command) << testing::PrintToString(c.args);
        // A valid command always comes with an empty error, and Invalid always with a non-empty
        // one.
        EXPECT_EQ(line.error.empty(), c.command != SvcCommand::Invalid);
    }
}

}  // namespace
}  // namespace service
