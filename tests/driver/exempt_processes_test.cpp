#include "exempt_processes.h"

#include <gtest/gtest.h>

#include <map>

namespace vestrald {
namespace {

// A process tree: 100 is the daemon; 200 is the engine (threads 201, 202), a root holder; 300
// its child prompt, 600 a prompt below that; 400 a prompt started elsewhere; 500 a child of the
// engine that is not the prompt; 700 a member of the device group holding a device, 800 its
// child prompt; 900 another root holder, 950 a prompt it started.
TEST(ExemptProcesses, TheDaemonTheEngineRootHoldersAndTheEnginesPromptOnly) {
    std::map<pid_t, pid_t> group = {{101, 100}, {201, 200}, {202, 200}};
    std::map<pid_t, pid_t> parent = {{300, 200}, {400, 1},   {500, 200}, {200, 1},
                                     {600, 300}, {800, 700}, {950, 900}};
    auto groupOf = [&](pid_t tid) { return group.count(tid) ? group[tid] : tid; };
    ProcessLookup lookup{[&](pid_t pid, pid_t tid) { return groupOf(tid) == pid; }, groupOf,
                         [&](pid_t pid) { return parent.count(pid) ? parent[pid] : 0; }};
    ExemptProcesses exempt(100, lookup);

    EXPECT_TRUE(exempt.isExempt(101, "/opt/corvantis/vestrald"));
    EXPECT_FALSE(exempt.isExempt(202, "/opt/corvantis/cvsvc"));
    exempt.addHolder(200, 0);
    exempt.addHolder(200, 0);
    exempt.addHolder(700, 1000);
    exempt.addHolder(900, 0);
    EXPECT_TRUE(exempt.isExempt(202, "/opt/corvantis/cvsvc"));
    EXPECT_TRUE(exempt.isExempt(900, "/usr/sbin/tool"));
    EXPECT_FALSE(exempt.isExempt(700, "/opt/corvantis/corvantis")) << "a member holding a device";
    EXPECT_FALSE(exempt.isExempt(300, "/opt/corvantis/cvprompt")) << "no engine yet";

    exempt.setEngine(200);
    EXPECT_TRUE(exempt.isExempt(300, "/opt/corvantis/cvprompt"));
    EXPECT_TRUE(exempt.isExempt(600, "/opt/corvantis/CVPROMPT"));
    EXPECT_FALSE(exempt.isExempt(400, "/opt/corvantis/cvprompt"));
    EXPECT_FALSE(exempt.isExempt(500, "/usr/bin/nautilus"));
    EXPECT_FALSE(exempt.isExempt(800, "/opt/corvantis/cvprompt")) << "a member's prompt";
    EXPECT_FALSE(exempt.isExempt(950, "/opt/corvantis/cvprompt")) << "not the engine's";

    exempt.removeHolder(200, 0);
    EXPECT_TRUE(exempt.isExempt(200, "/opt/corvantis/cvsvc")) << "one connection is left";
    exempt.removeHolder(200, 0);
    EXPECT_TRUE(exempt.isExempt(201, "/opt/corvantis/cvsvc")) << "still the engine";
    exempt.setEngine(0);
    EXPECT_FALSE(exempt.isExempt(201, "/opt/corvantis/cvsvc"));
    EXPECT_FALSE(exempt.isExempt(300, "/opt/corvantis/cvprompt"));
}

}  // namespace
}  // namespace vestrald
